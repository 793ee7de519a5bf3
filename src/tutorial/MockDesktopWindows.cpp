/*
 * Builds three pretend desktop windows (mail, notes, chat) in which painted scenery surrounds one
 * working text editor. Small private widgets paint labels, symbols, surfaces and cards; where they
 * take a colour role, it is a pointer to a member of MockDesktopColors that is looked up at paint
 * time, so a changed appearance needs only a repaint. Each window constructor stacks a title bar,
 * a body and any bars in layouts, styles its editor through stylePracticeText and calls
 * finishBuilding last. That last call lays an overlay over the square children, which makes the
 * window look rounded by repainting the backdrop in its corners. Shown dates and times come from
 * mockDesktopNow.
 */
#include "tutorial/MockDesktopWindows.h"

#include "core/Localization.h"
#include "onboarding/OnboardingPalette.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace quorvane {
namespace {

using ColorRole = QColor MockDesktopColors::*;

// Scales the alpha the colour already has instead of replacing it: a colour with alpha 0.5 and a
// factor of 0.12 ends at 0.06, while an opaque one ends at 0.12.
QColor withAlpha(QColor color, qreal factor) {
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

// One line of fixed text, elided when short of room.
class MockLabel final : public PaintedWidget {
public:
    MockLabel(LookAndFeel& look, QString text, QFont font, ColorRole color,
              Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr)
        : PaintedWidget(look, parent), m_text(std::move(text)), m_font(font), m_color(color),
          m_alignment(alignment) {
        // Reads the member, because the constructor's parameter has already been moved from.
        setAccessibleName(m_text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Rounds the measured width up and adds one pixel, so that rounding alone can't make
    // paintEvent elide the text: an advance of 100.2 gives 101 + 1 = 102.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(m_font);
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1,
                static_cast<int>(std::ceil(metrics.height()))};
    }
    // A least width of zero lets a layout squeeze the label below its text; paintEvent then
    // shortens the text with an ellipsis. The height is not given up.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(m_font);
        // The role is resolved here and not in the constructor, so the label follows the look's
        // current colours each time it paints.
        painter.setPen(MockDesktopColors::of(look()).*m_color);
        const QString shown = QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width());
        // Callers that pass `{}` as the alignment leave only the vertical centring and single-line
        // flags; text then starts at the left, as Qt does when no horizontal flag is given.
        painter.drawText(rect(), static_cast<int>(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                         shown);
    }

private:
    QString m_text;
    QFont m_font;
    ColorRole m_color;
    Qt::Alignment m_alignment;
};

// A symbol in a fixed colour, `side` square.
class MockSymbol final : public PaintedWidget {
public:
    MockSymbol(LookAndFeel& look, QString name, qreal pointSize, ColorRole color, QWidget* parent = nullptr)
        : PaintedWidget(look, parent), m_name(std::move(name)), m_color(color) {
        // The box side for the point size is rounded up to whole pixels, because widget sizes are
        // integers and rounding down would crop the symbol's box.
        const int side = static_cast<int>(std::ceil(SymbolImages::boxSideForFontSize(pointSize)));
        setFixedSize(side, side);
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        look().symbols().paint(painter, m_name, QRectF(rect()), MockDesktopColors::of(look()).*m_color);
    }

private:
    QString m_name;
    ColorRole m_color;
};

// A filled area with hairlines along some of its edges.
class MockSurface final : public PaintedWidget {
public:
    // Strength of the line on each edge, handed on to paintHairline; zero means no line. The order
    // matters to callers that use braces: `{0, 0, 0.55}` draws only the right edge and `{0.48, 0,
    // 0}` only the top one.
    struct Edges {
        qreal top = 0;
        qreal bottom = 0;
        qreal right = 0;
    };
    MockSurface(LookAndFeel& look, ColorRole fill, Edges edges, QWidget* parent = nullptr)
        : PaintedWidget(look, parent), m_fill(fill), m_edges(edges) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const MockDesktopColors& colors = MockDesktopColors::of(look());
        // The fill comes first, since the hairlines lie inside the same rectangle and would be
        // covered by it.
        painter.fillRect(rect(), colors.*m_fill);
        if (m_edges.top > 0) {
            paintHairline(painter, QRectF(0, 0, width(), 0.5), colors.separator, m_edges.top);
        }
        if (m_edges.bottom > 0) {
            // The line is half a unit thick and sits wholly inside the widget: at a height of 200
            // it covers 199.5 to 200.
            paintHairline(painter, QRectF(0, height() - 0.5, width(), 0.5), colors.separator, m_edges.bottom);
        }
        if (m_edges.right > 0) {
            paintHairline(painter, QRectF(width() - 0.5, 0, 0.5, height()), colors.separator, m_edges.right);
        }
    }

private:
    ColorRole m_fill;
    Edges m_edges;
};

// The window's rounded corners and outline, over everything it holds: the corners outside the
// rounded shape take the stage's background, so the square children inside look rounded too.
class WindowCorners final : public PaintedWidget {
public:
    WindowCorners(LookAndFeel& look, QWidget* parent) : PaintedWidget(look, parent) {
        // The overlay covers the whole window, so without this it would take the clicks meant for
        // the editor below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        const QPainterPath shape = glass::continuousRoundedRect(bounds, MockDesktopWindow::cornerRadius);
        QPainterPath outside;
        outside.addRect(bounds);
        // The full rectangle minus the rounded shape leaves only the four corner slivers. Painting
        // is limited to them, so the window's content under the rest of the overlay stays visible.
        painter.setClipPath(outside.subtracted(shape));
        // Uses the same function and the same frame size as the backdrop behind the window, so
        // background and shadow in the corners continue what lies around them. Changing the frame
        // here would make a visible seam.
        paintMockWindowBackdrop(painter, look(), bounds, true);
        // The clip must go before the outline is drawn, because the outline runs inside the
        // rounded shape, which the clip excludes.
        painter.setClipping(false);
        // The inset is half of the 0.75 pen width. A stroke is centred on its path, so this keeps
        // its outer side on the widget's edge instead of losing it there.
        const QPainterPath edge = glass::continuousRoundedRect(bounds.adjusted(0.375, 0.375, -0.375, -0.375),
                                                               MockDesktopWindow::cornerRadius);
        painter.strokePath(edge, QPen(withAlpha(MockDesktopColors::of(look()).separator, 0.55), 0.75));
    }
};

// The three header rows of the mail: label column 54 wide, then the value; To's value is a chip.
class MailHeaderFields final : public PaintedWidget {
public:
    static constexpr int rowHeight = 38;
    explicit MailHeaderFields(LookAndFeel& look, QWidget* parent = nullptr) : PaintedWidget(look, parent) {
        // Three rows of 38 make a fixed height of 114. The loop in paintEvent relies on the same
        // count and row height, so a new row needs changes in both places and in both lists of
        // field names.
        setFixedHeight(3 * rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QStringList parts;
        for (const char* field : {"to", "from", "subject"}) {
            parts << label(field) + QLatin1Char(' ') + value(field);
        }
        // The rows are painted and are not child widgets, so a screen reader has nothing to read
        // but this name: label and value of each row, with the rows joined by commas.
        setAccessibleName(parts.join(QStringLiteral(", ")));
    }

    // Builds the localization key from the field name: "to" becomes
    // "onboarding.tutorial.v2.task1.email.to.label". The names are thus part of the keys and not
    // free to change; value() does the same with the ending "value".
    static QString label(const char* field) {
        return L(QStringLiteral("onboarding.tutorial.v2.task1.email.%1.label").arg(QLatin1String(field)));
    }
    static QString value(const char* field) {
        return L(QStringLiteral("onboarding.tutorial.v2.task1.email.%1.value").arg(QLatin1String(field)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MockDesktopColors& colors = MockDesktopColors::of(look());
        painter.fillRect(rect(), colors.controlBackground);
        const char* fields[] = {"to", "from", "subject"};
        for (int row = 0; row < 3; ++row) {
            // The row's text area has 16 free on both sides. In a window 600 wide it runs from 16
            // to 584.
            const QRectF line(16, row * rowHeight, width() - 32, rowHeight);
            painter.setFont(mockDesktopText::caption(QFont::Medium));
            painter.setPen(colors.secondary);
            painter.drawText(QRectF(line.left(), line.top(), 54, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             label(fields[row]));
            // The value starts after the 54 wide label and a gap of 8, at 16 + 54 + 8 = 78; with a
            // right end of 584 that leaves 506 for the text before it is elided.
            const qreal valueLeft = line.left() + 54 + 8;
            const QString text = value(fields[row]);
            if (row == 0) {
                // The chip gets the middle of its left edge, not a corner, so it stays centred in
                // the row whatever height its font gives it.
                paintChip(painter, colors, QPointF(valueLeft, line.center().y()), text);
            } else {
                painter.setFont(mockDesktopText::callout());
                painter.setPen(colors.primary);
                const QRectF valueRect(valueLeft, line.top(), line.right() - valueLeft, rowHeight);
                painter.drawText(
                    valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, valueRect.width()));
            }
            // Drawn in the last half unit of each row (37.5 to 38 for the first) and over the full
            // width, unlike the text, which keeps its side margins.
            paintHairline(painter, QRectF(0, (row + 1) * rowHeight - 0.5, width(), 0.5), colors.separator,
                          0.55);
        }
    }

private:
    // A capsule at 10 % accent: a 20 circle with "C", 6 apart from the value; margins 3 left,
    // 9 right, 3 top and bottom.
    void paintChip(QPainter& painter, const MockDesktopColors& colors, QPointF leftCentre,
                   const QString& text) {
        // The value's font is needed before it is set on the painter, since the chip's size
        // follows from the text; the letter in the circle is drawn with another font in between.
        const QFont font = mockDesktopText::callout(QFont::Medium);
        const QFontMetricsF metrics(font);
        const qreal textWidth = metrics.horizontalAdvance(text);
        // The taller of circle and text decides: with text 17 high this is 20 + 6 = 26, with text
        // 24 high it is 30.
        const qreal height = std::max<qreal>(20, metrics.height()) + 6;
        // Margins, circle, gap and text add up to the width: text 80 wide gives 3 + 20 + 6 + 80 +
        // 9 = 118.
        const QRectF chip(leftCentre.x(), leftCentre.y() - height / 2, 3 + 20 + 6 + textWidth + 9, height);
        painter.fillPath(glass::capsule(chip), withAlpha(colors.accent, 0.10));
        const QRectF circle(chip.left() + 3, chip.center().y() - 10, 20, 20);
        // Keeps the ellipse free of an outline in the row label's pen, which is still set on the
        // painter. The letter needs a pen again, so one is set before it is drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(colors.accent, 0.18));
        painter.drawEllipse(circle);
        painter.setFont(mockDesktopText::caption2(QFont::Bold));
        painter.setPen(colors.accent);
        painter.drawText(circle, Qt::AlignCenter, QStringLiteral("C"));
        painter.setFont(font);
        painter.setPen(colors.primary);
        // One unit more than the measured width leaves room for rounding; it comes out of the 9
        // wide right margin.
        painter.drawText(QRectF(circle.right() + 6, chip.top(), textWidth + 1, chip.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
};

// The note's card in the sidebar: symbol and title over the date, on a 12 % accent wash.
class NoteCard final : public PaintedWidget {
public:
    NoteCard(LookAndFeel& look, QWidget* parent = nullptr) : PaintedWidget(look, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(static_cast<int>(std::ceil(10 + titleHeight() + 4 + dateHeight() + 10)));
        setAccessibleName(title() + QStringLiteral(", ") + date());
    }
    static QString title() { return L(QStringLiteral("onboarding.tutorial.v2.task2.input.title")); }
    // Takes the locale's long date pattern, cuts out the weekday and formats the look's date with
    // the rest: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
    QString date() const {
        QString format = QLocale().dateFormat(QLocale::LongFormat);
        // The date style names no weekday.
        format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        // Trimming removes a space left over at the end when the locale puts the weekday last.
        return QLocale().toString(mockDesktopNow(look()).date(), format.trimmed());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MockDesktopColors& colors = MockDesktopColors::of(look());
        painter.fillPath(glass::continuousRoundedRect(QRectF(rect()), 9), withAlpha(colors.accent, 0.12));
        const qreal symbolSide = SymbolImages::boxSideForFontSize(12);
        const QRectF titleLine(10, 10, width() - 20, titleHeight());
        look().symbols().paint(
            painter, QStringLiteral("note.text"),
            QRectF(titleLine.left(), titleLine.center().y() - symbolSide / 2, symbolSide, symbolSide),
            colors.yellow);
        painter.setFont(mockDesktopText::callout(QFont::DemiBold));
        painter.setPen(colors.primary);
        // The title starts after the symbol and a gap of 6, and is elided against this narrower
        // width so that it can't run past the card's right margin.
        const QRectF titleRect = titleLine.adjusted(symbolSide + 6, 0, 0, 0);
        painter.drawText(
            titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(painter.font()).elidedText(title(), Qt::ElideRight, titleRect.width()));
        painter.setFont(mockDesktopText::caption2());
        painter.setPen(colors.secondary);
        // The date starts at the card's left margin, under the symbol and not under the title, 4
        // below the title line.
        painter.drawText(QRectF(10, titleLine.bottom() + 4, width() - 20, dateHeight()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, date());
    }

private:
    static qreal titleHeight() { return QFontMetricsF(mockDesktopText::callout(QFont::DemiBold)).height(); }
    static qreal dateHeight() { return QFontMetricsF(mockDesktopText::caption2()).height(); }
};

// The composer's field: a rounded rectangle (radius 18) on text background with an outline,
// holding the practice text, which grows with its text.
class ComposerField final : public PaintedWidget {
public:
    ComposerField(LookAndFeel& look, QWidget* parent = nullptr) : PaintedWidget(look, parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Marks the field's height as depending on its width, because a narrower field wraps the
        // text into more lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MockDesktopColors& colors = MockDesktopColors::of(look());
        // Half of the 1.0 pen width, so the whole outline falls inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The radius is capped at half the height, where the ends become half circles. A field 38
        // high has bounds of 37 and keeps 18, since half is 18.5; one 30 high would get 14.5.
        const QPainterPath shape =
            glass::continuousRoundedRect(bounds, std::min<qreal>(18, bounds.height() / 2));
        painter.fillPath(shape, colors.textBackground);
        painter.strokePath(shape, QPen(withAlpha(colors.separator, 0.65), 1.0));
    }
};

// Runs `follow` whenever the watched widget is resized or shown.
class ResizeFollower final : public QObject {
public:
    ResizeFollower(QObject* parent, std::function<void()> follow)
        : QObject(parent), m_follow(std::move(follow)) {}
    // Looks only at the kind of event, not at the object, so it acts for every widget it is
    // installed on. Qt has already stored the new size when it sends a resize event, so the
    // callback can read it from the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            m_follow();
        }
        // False lets the event go on to the watched widget; true would swallow it, and the widget
        // would miss its own resize or show handling.
        return false;
    }

private:
    std::function<void()> m_follow;
};

// A practice text's look inside a mock window: the system font at 14, label colour, no frame.
void stylePracticeText(ExactTextEdit& editor, LookAndFeel& look, const QString& accessibleNameKey) {
    editor.setFont(panelFont(14));
    editor.setAccessibleName(L(accessibleNameKey));
    // Tab moves the focus on instead of entering a tab character, so the keyboard can leave the
    // editor.
    editor.setTabChangesFocus(true);
    // Holds references to the editor and the look, since it runs again long after this function
    // returns. It starts from the editor's present palette, so roles not named here keep their
    // colours.
    auto applyColors = [&editor, &look] {
        const MockDesktopColors& colors = MockDesktopColors::of(look);
        QPalette palette = editor.palette();
        palette.setColor(QPalette::Text, colors.primary);
        // A practice text inside disabled content is drawn like a disabled control's text.
        palette.setColor(QPalette::Disabled, QPalette::Text, colors.tertiary);
        // Lets the mock surface behind the editor show through instead of a box in the system's
        // text background.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Highlight, withAlpha(colors.accent, 0.32));
        palette.setColor(QPalette::HighlightedText, colors.primary);
        editor.setPalette(palette);
    };
    // The signal reports changes only, so the first colours have to be set by a direct call.
    applyColors();
    // The editor is the connection's context: Qt drops the connection when the editor is
    // destroyed, so the captured reference isn't used after that.
    QObject::connect(&look, &LookAndFeel::appearanceChanged, &editor, applyColors);
}

// Creating the layout with an owner installs it on that widget, so an owner can go through this or
// row() only once. Spacing and margins are set even when zero, because Qt would otherwise use the
// style's defaults.
QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

QHBoxLayout* row(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// The group and its two buttons are decoration, so they are hidden from accessibility. The parent
// may be null; both callers then hand the group to a title bar.
QWidget* trailingGroup(LookAndFeel& look, const QString& first, const QString& second, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = row(group, 6);
    layout->addWidget(new OnboardingChromeButton(look, first, 28, false, group));
    layout->addWidget(new OnboardingChromeButton(look, second, 28, false, group));
    hideFromAccessibility(group);
    return group;
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The entries' order is the order on screen.
const std::vector<MockToolbarItem>& mailActionBarItems() {
    static const std::vector<MockToolbarItem> items = {
        {"paperclip", "attach"},     {"photo", "photo"},           {"textformat", "format"},
        {"list.bullet", "list"},     {"checkmark.circle", "task"}, {"signature", "signature"},
        {"ellipsis.circle", "more"},
    };
    return items;
}

const std::vector<MockToolbarItem>& notesCapsuleBarItems() {
    static const std::vector<MockToolbarItem> items = {
        {"bold", "bold"},        {"italic", "italic"},       {"underline", "underline"},
        {"list.bullet", "list"}, {"checklist", "checklist"}, {"tablecells", "table"},
        {"paperclip", "attach"}, {"photo", "photo"},         {"ellipsis.circle", "more"},
    };
    return items;
}

void paintMockWindowBackdrop(QPainter& painter, const LookAndFeel& look, const QRectF& frame,
                             bool withBackground) {
    if (withBackground) {
        // Filled before the shadow, which would otherwise be covered. Going 40 past each side
        // takes in the shadow's blur of 20 plus its shift of 10. The corner overlay's clip keeps
        // this wide fill to the corners.
        painter.fillRect(frame.adjusted(-40, -40, 40, 40), OnboardingPalette::of(look).windowBackground);
    }
    glass::paintShadow(painter, glass::continuousRoundedRect(frame, MockDesktopWindow::cornerRadius),
                       QColor::fromRgbF(0, 0, 0, 0.08), 20, QPointF(0, 10));
}

QString mockDesktopTimeText(const LookAndFeel& look) {
    // The short time style shows hours and minutes only.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Some locales put seconds in their short format: "HH:mm:ss" becomes "HH:mm" and "H.mm.ss"
    // becomes "H.mm". A pattern without seconds is left as it is.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return QLocale().toString(mockDesktopNow(look).time(), format);
}

QDateTime mockDesktopNow(const LookAndFeel& look) {
    // The look's time counts from 2001-01-01 UTC.
    constexpr qint64 unixOffset = 978307200;
    // Moves the look's seconds to the Unix epoch and rounds to whole milliseconds: a reading of 0
    // gives 978307200000, and 0.0006 more gives 978307200001. Rounding avoids a loss of a
    // millisecond when a fraction falls just short in floating point.
    return QDateTime::fromMSecsSinceEpoch(
               static_cast<qint64>(std::llround((look.now() + unixOffset) * 1000.0)))
        .toLocalTime();
}

// --- Window frame ---

MockDesktopWindow::MockDesktopWindow(LookAndFeel& look, const QString& title, QWidget* parent)
    : QWidget(parent), m_look(look) {
    setAccessibleName(title);
    // paintEvent fills the whole rectangle itself, so Qt needn't erase the background first.
    setAttribute(Qt::WA_NoSystemBackground);
    // Colours are looked up when painting, so asking for a repaint is enough after a change of
    // appearance.
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

MockDesktopWindow::~MockDesktopWindow() = default;

// Must be the last step of a window's constructor. The overlay is raised above the children that
// exist by then; a child added later would lie over it and show its square corners.
void MockDesktopWindow::finishBuilding() {
    m_corners = new WindowCorners(m_look, this);
    // The overlay is in no layout, so its geometry is set by hand, here and again in resizeEvent.
    m_corners->setGeometry(rect());
    m_corners->raise();
}

void MockDesktopWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the square corners too; the overlay paints the backdrop over them afterwards, because
    // children are drawn after their parent.
    painter.fillRect(rect(), MockDesktopColors::of(m_look).textBackground);
}

void MockDesktopWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The pointer is null until finishBuilding has run, and a resize may arrive before that.
    if (m_corners) {
        m_corners->setGeometry(rect());
        m_corners->raise();
    }
}

// --- Mail composer ---

MockMailComposer::MockMailComposer(LookAndFeel& look, QWidget* parent)
    : MockDesktopWindow(look, L(QStringLiteral("onboarding.tutorial.v2.task1.email.title")), parent) {
    auto* content = column(this, 0);
    const QString title = L(QStringLiteral("onboarding.tutorial.v2.task1.email.title"));
    auto* leading =
        new MockLabel(look, title, mockDesktopText::callout(QFont::DemiBold), &MockDesktopColors::primary);
    auto* send = new OnboardingPrimaryCircleButton(look, QStringLiteral("paperplane.fill"), 28);
    content->addWidget(new OnboardingDesktopTitleBar(look, leading, send, title, this));
    content->addWidget(new MailHeaderFields(look, this));

    m_body = new ExactTextEdit(this);
    stylePracticeText(*m_body, look, QStringLiteral("tutorial.workbench.email.body.accessibility_label"));
    m_body->setTextInset({11, 12});
    m_body->setMinimumHeight(160);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The only stretch in this column: the editor takes the height left by title bar, header rows
    // and action bar, and gives it up first when the window shrinks, down to its minimum of 160.
    content->addWidget(m_body, 1);

    m_actionBar = new OnboardingMockActionBar(look, mailActionBarItems(), this);
    content->addWidget(m_actionBar);
    finishBuilding();
}

// --- Notes application ---

MockNotesApplication::MockNotesApplication(LookAndFeel& look, QWidget* parent)
    : MockDesktopWindow(look, L(QStringLiteral("onboarding.tutorial.v2.task2.input.title")), parent) {
    const QString title = L(QStringLiteral("onboarding.tutorial.v2.task2.input.title"));
    auto* content = column(this, 0);

    // Created without a parent; it is handed to the title bar together with the trailing group
    // below.
    auto* leading = new QWidget;
    auto* leadingRow = row(leading, 8);
    leadingRow->addWidget(
        new MockSymbol(look, QStringLiteral("note.text"), 12, &MockDesktopColors::yellow, leading));
    leadingRow->addWidget(new MockLabel(look, title, mockDesktopText::callout(QFont::DemiBold),
                                        &MockDesktopColors::primary, {}, leading));
    auto* trailing =
        trailingGroup(look, QStringLiteral("checklist"), QStringLiteral("square.and.pencil"), nullptr);
    content->addWidget(new OnboardingDesktopTitleBar(look, leading, trailing, title, this));

    auto* body = new QWidget(this);
    auto* bodyRow = row(body, 0);
    // Only the right edge has a line, which separates the sidebar from the note.
    auto* sidebar = new MockSurface(look, &MockDesktopColors::controlBackground, {0, 0, 0.55}, body);
    // With margins of 10 on both sides, the search field and the card are 128 wide.
    sidebar->setFixedWidth(148);
    auto* sidebarColumn = column(sidebar, 10, {10, 10, 10, 10});
    sidebarColumn->addWidget(new OnboardingMockSearchField(look, sidebar));
    sidebarColumn->addWidget(new NoteCard(look, sidebar));
    // Takes the spare height, so the search field and the card stay at the top instead of
    // spreading out.
    sidebarColumn->addStretch(1);
    bodyRow->addWidget(sidebar);

    auto* noteArea = new MockSurface(look, &MockDesktopColors::textBackground, {}, body);
    auto* noteColumn = column(noteArea, 0);
    auto* heading = new QWidget(noteArea);
    auto* headingColumn = column(heading, 3, {18, 18, 18, 4});
    headingColumn->addWidget(new MockLabel(look, title, mockDesktopText::title2(QFont::DemiBold),
                                           &MockDesktopColors::primary, {}, heading));
    // Read once while building: the label holds this text and doesn't run on like a clock.
    const QString time = mockDesktopTimeText(look);
    headingColumn->addWidget(
        new MockLabel(look, time, mockDesktopText::caption(), &MockDesktopColors::tertiary, {}, heading));
    noteColumn->addWidget(heading);

    m_body = new ExactTextEdit(noteArea);
    stylePracticeText(*m_body, look, QStringLiteral("tutorial.workbench.note.body.accessibility_label"));
    m_body->setTextInset({13, 8});
    m_body->setMinimumHeight(150);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    noteColumn->addWidget(m_body, 1);
    bodyRow->addWidget(noteArea, 1);
    content->addWidget(body, 1);

    // Floats over the note's lower right corner: 16 from the right edge, 14 from the bottom.
    m_capsuleBar = new OnboardingFloatingCapsuleActionBar(look, notesCapsuleBarItems(), noteArea);
    // The size hint counts shadowMargin around the visible capsule, so the margin is added back to
    // place the capsule itself. With an area 500 wide, a hint of 320 and a margin of 12, x is 500
    // - 16 - 320 + 12 = 176; the widget ends at 496 and the capsule at 484, 16 from the edge.
    auto placeBar = [this, noteArea] {
        const QSize size = m_capsuleBar->sizeHint();
        const int margin = OnboardingFloatingCapsuleActionBar::shadowMargin;
        m_capsuleBar->setGeometry(noteArea->width() - 16 - size.width() + margin,
                                  noteArea->height() - 14 - size.height() + margin, size.width(),
                                  size.height());
        // The bar overlaps the editor and is in no layout, so it has to be kept on top of its
        // siblings.
        m_capsuleBar->raise();
    };
    // The filter is a child of the note area it watches, so it is destroyed along with it. The bar
    // must exist before this, because the callback uses it.
    auto* placer = new ResizeFollower(noteArea, placeBar);
    noteArea->installEventFilter(placer);
    // Gives the bar a first position; the area has not been laid out yet, and the filter corrects
    // the position on the first resize or show.
    placeBar();
    finishBuilding();
}

// --- Chat application ---

MockChatApplication::MockChatApplication(LookAndFeel& look, QWidget* parent)
    : MockDesktopWindow(look, L(QStringLiteral("onboarding.tutorial.v2.task3.chat.contact.name")), parent) {
    const QString contact = L(QStringLiteral("onboarding.tutorial.v2.task3.chat.contact.name"));
    auto* content = column(this, 0);
    auto* leading =
        new MockLabel(look, contact, mockDesktopText::callout(QFont::DemiBold), &MockDesktopColors::primary);
    auto* trailing = trailingGroup(look, QStringLiteral("video"), QStringLiteral("info.circle"), nullptr);
    content->addWidget(new OnboardingDesktopTitleBar(look, leading, trailing, contact, this));

    auto* body = new QWidget(this);
    auto* bodyRow = row(body, 0);
    auto* contacts = new MockSurface(look, &MockDesktopColors::controlBackground, {0, 0, 0.55}, body);
    contacts->setFixedWidth(148);
    auto* contactColumn = column(contacts, 8, {10, 10, 10, 10});
    contactColumn->addWidget(new OnboardingMockSearchField(look, contacts));
    const MockDesktopColors& colors = MockDesktopColors::of(look);
    contactColumn->addWidget(
        new OnboardingChatContactRow(look, QStringLiteral("L"), contact,
                                     L(QStringLiteral("onboarding.tutorial.v2.task3.chat.contact.subtitle")),
                                     colors.blue, true, contacts));
    contactColumn->addWidget(new OnboardingChatContactRow(look, QStringLiteral("M"), QStringLiteral("Maya"),
                                                          std::nullopt, colors.purple, false, contacts));
    contactColumn->addWidget(new OnboardingChatContactRow(look, QStringLiteral("A"), QStringLiteral("Alex"),
                                                          std::nullopt, colors.orange, false, contacts));
    contactColumn->addStretch(1);
    bodyRow->addWidget(contacts);

    auto* conversationColumn = new QWidget(body);
    auto* conversationLayout = column(conversationColumn, 0);
    m_conversation = new QScrollArea(conversationColumn);
    m_conversation->setFrameShape(QFrame::NoFrame);
    // The messages take the viewport's width, so they fit the column and need no sideways
    // scrolling. When they are taller than the viewport they keep their height and can be
    // scrolled.
    m_conversation->setWidgetResizable(true);
    m_conversation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conversation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area out of the Tab order, since it is scenery and the composer is the text
    // to type in.
    m_conversation->setFocusPolicy(Qt::NoFocus);
    // Has no parent yet; setWidget below makes the scroll area its owner.
    auto* messages = new MockSurface(look, &MockDesktopColors::windowBackground, {});
    auto* messageColumn = column(messages, 10, {16, 16, 16, 16});
    const QString time = mockDesktopTimeText(look);
    messageColumn->addWidget(new MockLabel(look, time, mockDesktopText::caption2(),
                                           &MockDesktopColors::tertiary, Qt::AlignHCenter, messages));
    messageColumn->addWidget(
        new OnboardingChatBubble(look, QStringLiteral("onboarding.tutorial.v2.task3.chat.bubble1"),
                                 OnboardingChatBubbleKind::incoming, messages));
    messageColumn->addWidget(
        new OnboardingChatBubble(look, QStringLiteral("onboarding.tutorial.v2.task3.chat.bubble2"),
                                 OnboardingChatBubbleKind::outgoing, messages));
    messageColumn->addWidget(
        new OnboardingChatBubble(look, QStringLiteral("onboarding.tutorial.v2.task3.chat.bubble3"),
                                 OnboardingChatBubbleKind::incoming, messages));
    // Keeps a short conversation at the top, with the free space below the last message.
    messageColumn->addStretch(1);
    // Comes after the layout is installed and filled, as Qt requires for a scroll area's widget to
    // get its size.
    m_conversation->setWidget(messages);
    m_conversation->viewport()->setAutoFillBackground(false);
    // The conversation has the stretch and the composer has none, so each line by which the
    // composer grows is taken from the conversation's height.
    conversationLayout->addWidget(m_conversation, 1);

    auto* composer =
        new MockSurface(look, &MockDesktopColors::controlBackground, {0.48, 0, 0}, conversationColumn);
    auto* composerRow = row(composer, 8, {12, 10, 12, 10});
    // Bottom alignment keeps the button beside the last line of text when the field grows;
    // centred, it would drift upwards. The send button is placed the same way.
    composerRow->addWidget(new OnboardingChromeButton(look, QStringLiteral("plus"), 38, true, composer), 0,
                           Qt::AlignBottom);
    auto* field = new ComposerField(look, composer);
    auto* fieldLayout = column(field, 0);
    m_composer = new AutoSizingTextView(field);
    stylePracticeText(*m_composer, look,
                      QStringLiteral("tutorial.workbench.chat.composer.accessibility_label"));
    // The nearest whole-pixel inset to 10 by 9.5: one line at 14 points then fills the
    // composer's least height of 38.
    m_composer->setTextInset({10, 10});
    // Equal to the 38 size of the buttons on both sides, so with one line of text the field and
    // the buttons form an even row.
    m_composer->setMinimumTextHeight(38);
    fieldLayout->addWidget(m_composer);
    composerRow->addWidget(field, 1, Qt::AlignBottom);
    composerRow->addWidget(new OnboardingPrimaryCircleButton(look, QStringLiteral("arrow.up"), 38, composer),
                           0, Qt::AlignBottom);
    conversationLayout->addWidget(composer);
    bodyRow->addWidget(conversationColumn, 1);
    content->addWidget(body, 1);
    finishBuilding();
}

// Collects the bubbles from the scrolled surface, where the constructor created them in display
// order. The pointers are not owned by the caller and are valid only as long as the window.
std::vector<OnboardingChatBubble*> MockChatApplication::bubbles() const {
    const auto found = m_conversation->widget()->findChildren<OnboardingChatBubble*>();
    return {found.begin(), found.end()};
}

} // namespace quorvane
