/*
 * Draws one permission as a card that ends in a button, a check mark or neither, depending on the
 * granted flag and on whether the content has an action title. The constructor builds both end
 * widgets once, and setGranted later switches their visibility and starts the matching animation.
 * A click goes out through the action callback and leaves the row as it is; the caller reports the
 * outcome back through setGranted. The two helper widgets look up their colours while painting, so
 * they hold no colour that could go stale.
 */
#include "onboarding/OnboardingPermissionRow.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMotion.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingPermissionFade.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace quorvane {

namespace {

// The permission's symbol on a tinted tile.
class PermissionIcon final : public PaintedWidget {
public:
    static constexpr int side = 36;
    PermissionIcon(LookAndFeel& look, QString symbol, QWidget* parent)
        : PaintedWidget(look, parent), m_symbol(std::move(symbol)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OnboardingPalette& palette = OnboardingPalette::of(look());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(OnboardingColor::accent, 0.1));
        painter.drawPath(glass::continuousRoundedRect(QRectF(rect()), 10));
        // The symbol's box is centred on the tile by halving what the 36-point side leaves over.
        const qreal box = SymbolImages::boxSideForFontSize(16);
        look().symbols().paint(painter, m_symbol, QRectF((side - box) / 2, (side - box) / 2, box, box),
                               palette.color(OnboardingColor::accent));
    }

private:
    QString m_symbol;
};

// The granted mark: pops in from 0.4 of its size while it fades in.
class GrantedMark final : public PaintedWidget {
public:
    static constexpr int side = 24; // the symbol beside 20-point text
    GrantedMark(LookAndFeel& look, QWidget* parent) : PaintedWidget(look, parent) {
        // Two spare points on each side leave room for a fraction above 1: the symbol fits up to a
        // scale of 28/24, about 1.17.
        setFixedSize(side + 4, side + 4);
        setAccessibleName(L(QStringLiteral("mac.common.enabled")));
    }
    // Restarts the mark from nothing, or shows it complete at once. Reduce motion is read here and
    // kept, so one appearance does not change its style halfway through.
    void appear(bool animated) {
        m_reduced = reduceMotion();
        m_fraction.set(0.0);
        if (animated) {
            m_fraction.animateTo(1.0, OnboardingMotion::popSpring().reduced(m_reduced), now());
            startFrames();
        } else {
            m_fraction.set(1.0);
        }
        update();
    }

protected:
    bool isAnimating(double now) const override { return m_fraction.isAnimating(now); }
    void paintEvent(QPaintEvent*) override {
        const double f = m_fraction.value(now());
        // The spring may run past 1, so the opacity is clamped while the scale is not. A fraction
        // of 0.5 gives opacity 0.5 and scale 0.7; a fraction of 1.1 gives opacity 1 and scale
        // 1.06.
        const double opacity = std::clamp(f, 0.0, 1.0);
        const double scale = m_reduced ? 1.0 : 0.4 + 0.6 * f;
        if (opacity <= 0.0 || scale <= 0.0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        const QPointF centre = QRectF(rect()).center();
        // With the origin at the centre the mark grows evenly to all sides; the symbol's rectangle
        // below is centred on that origin.
        painter.translate(centre);
        painter.scale(scale, scale);
        look().symbols().paint(painter, QStringLiteral("checkmark.circle.fill"),
                               QRectF(-side / 2.0, -side / 2.0, side, side),
                               OnboardingPalette::of(look()).color(OnboardingColor::success));
    }

private:
    AnimatedValue m_fraction{1.0};
    bool m_reduced = false;
};

} // namespace

OnboardingPermissionRow::OnboardingPermissionRow(LookAndFeel& look, Content content, bool granted,
                                                 std::function<void()> action, QWidget* parent)
    : PaintedWidget(look, parent), m_content(std::move(content)), m_granted(granted) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_content.title);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
    layout->setSpacing(14);

    auto* icon = new PermissionIcon(look, m_content.systemImage, this);
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(m_content.title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(panelFont(14, QFont::DemiBold));
    followOnboardingColor(m_title, look, QPalette::WindowText, OnboardingColor::ink);
    m_detail = new QLabel(m_content.detail, this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setFont(panelFont(12));
    followOnboardingColor(m_detail, look, QPalette::WindowText, OnboardingColor::secondaryText);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    auto* button =
        new OnboardingButton(look, OnboardingButton::Kind::secondary, true, m_content.actionTitle, this);
    m_button = button;
    // An empty action is allowed and makes the click do nothing.
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    m_buttonFade = new OnboardingPermissionFade(m_button, look);

    auto* check = new GrantedMark(look, this);
    m_check = check;
    layout->addWidget(m_check, 0, Qt::AlignVCenter);

    // Without an action title a permission that is not granted shows neither the button nor the
    // mark.
    m_button->setVisible(!m_granted && hasAction());
    m_check->setVisible(m_granted);
    // A permission granted before the row was built shows its mark complete, without the pop.
    check->appear(false);
}

void OnboardingPermissionRow::setGranted(bool granted) {
    // Callers may pass the current state again at will: an unchanged value returns here, so it
    // does not replay the pop or the fade.
    if (granted == m_granted) {
        return;
    }
    m_granted = granted;
    m_button->setVisible(!granted && hasAction());
    m_check->setVisible(granted);
    if (granted) {
        // The cast holds because the constructor stores a GrantedMark in m_check; the header knows
        // it as a QWidget, since the class is local to this file.
        static_cast<GrantedMark*>(m_check)->appear(true);
    } else if (hasAction()) {
        // The button is already visible and can be clicked while it fades in; the fade changes how
        // it is drawn, not whether it works.
        m_buttonFade->play();
    }
}

void OnboardingPermissionRow::paintShadow(QPainter& painter, const QRectF& rect) {
    // An opacity of 0.05 becomes an alpha of 13 out of 255 (12.75 rounded). The shadow is not
    // clipped to the outside of the card, so the row has to paint over it afterwards.
    glass::paintShadow(painter, glass::continuousRoundedRect(rect, cornerRadius),
                       QColor(0, 0, 0, qRound(255 * shadowOpacity)), shadowRadius, QPointF(0, shadowOffsetY));
}

void OnboardingPermissionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnboardingPalette::of(look()).color(OnboardingColor::surface));
    painter.drawPath(glass::continuousRoundedRect(QRectF(rect()), cornerRadius));
}

} // namespace quorvane
