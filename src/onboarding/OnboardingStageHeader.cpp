/*
 * Draws wrapped plain text through QTextLayout and stacks up to two such texts as a stage's title
 * block. Measuring (layoutHeight) and painting (paintEvent) break the text separately with the
 * same wrap mode, font and line spacing; these must stay in step, or the reported height no longer
 * fits what is drawn. Changes to the text, font or width limit call updateGeometry so that the
 * parent layout asks for the size again, while colour and alignment need just a repaint.
 */
#include "OnboardingStageHeader.h"

#include "onboarding/OnboardingReveal.h"
#include "ui/LookAndFeel.h"
#include "ui/PanelFont.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quorvane {

OnboardingText::OnboardingText(LookAndFeel& look, const QString& text, QFont font, OnboardingColor color,
                               double lineSpacing, QWidget* parent)
    : QWidget(parent), m_look(look), m_text(text), m_font(font), m_color(color), m_lineSpacing(lineSpacing) {
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
    // A font change reaches changeEvent, which copies the widget's resolved font back into m_font,
    // so that measuring and painting use the font the widget really has.
    setFont(m_font);
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingText::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OnboardingText::setColor(OnboardingColor color, double opacity) {
    m_color = color;
    m_opacity = opacity;
    update();
}

void OnboardingText::setAlignment(Qt::Alignment horizontal) {
    // Vertical flags are dropped; paintEvent treats whatever is neither centred nor right as left.
    m_alignment = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

void OnboardingText::setMaximumTextWidth(int width) {
    m_maximumTextWidth = width;
    updateGeometry();
}

void OnboardingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_font = font();
        updateGeometry();
    }
}

double OnboardingText::layoutHeight(double width, int* lines) const {
    QTextLayout layout(m_text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0.0;
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        if (count > 0) {
            y += m_lineSpacing;
        }
        line.setPosition(QPointF(0.0, y));
        y += line.height();
        ++count;
    }
    layout.endLayout();
    if (lines) {
        *lines = count;
    }
    if (count == 0) {
        // A layout without lines still reports the height of one, so the widget does not collapse.
        return QFontMetricsF(m_font).height();
    }
    return y;
}

int OnboardingText::lineCountForWidth(int width) const {
    int lines = 0;
    layoutHeight(width, &lines);
    return lines;
}

int OnboardingText::heightForWidth(int width) const {
    // Rounds up, 40.2 to 41, so that the last line is not cut.
    return static_cast<int>(std::ceil(layoutHeight(width)));
}

QSize OnboardingText::sizeHint() const {
    const QFontMetricsF metrics(m_font);
    double widest = 0.0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    }
    // A widest line of 120.3 gives 121 + 1 = 122, which leaves it room not to wrap over a
    // fraction. With a maximum of 100 the width is 100 and the height is that of the wrapped
    // lines.
    const int width = std::min(m_maximumTextWidth, static_cast<int>(std::ceil(widest)) + 1);
    return {width, heightForWidth(width)};
}

QSize OnboardingText::minimumSizeHint() const {
    // Width 0 lets a layout squeeze the text, while the height follows the current width, taken as
    // at least 1.
    return {0, heightForWidth(std::max(1, width()))};
}

void OnboardingText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(OnboardingPalette::of(m_look).color(m_color, m_opacity));
    QTextLayout layout(m_text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0.0;
    int count = 0;
    const double width = std::max(1, this->width());
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (count > 0) {
            y += m_lineSpacing;
        }
        double x = 0.0;
        if (m_alignment & Qt::AlignHCenter) {
            x = (width - line.naturalTextWidth()) / 2.0;
        } else if (m_alignment & Qt::AlignRight) {
            x = width - line.naturalTextWidth();
        }
        line.setPosition(QPointF(x, y));
        y += line.height();
        ++count;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

OnboardingStageHeader::OnboardingStageHeader(LookAndFeel& look, const QString& title,
                                             const std::optional<QString>& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("OnboardingStageHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    m_title = new OnboardingText(look, title, panelFont(titleSize, QFont::Bold), OnboardingColor::ink,
                                 titleLineSpacing, this);
    column->addWidget(m_title);
    OnboardingReveal::apply(m_title, look, 0, revealDelay);
    // With no message nothing more is added to the column, so its spacing leaves no gap under a
    // lone title.
    if (message) {
        m_message = new OnboardingText(look, *message, panelFont(messageSize), OnboardingColor::secondaryText,
                                       messageLineSpacing, this);
        column->addWidget(m_message);
        OnboardingReveal::apply(m_message, look, 1, revealDelay);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace quorvane
