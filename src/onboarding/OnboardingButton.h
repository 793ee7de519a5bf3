#pragma once

// The onboarding's button, in three kinds and two sizes:
//
//   kind       text                                          fill
//   primary    white; secondaryText at 0.7 when disabled     accent (0.82 pressed, 0.92 hovered);
//   disabledFill when disabled secondary  ink at 0.82; 0.4 when disabled                ink at 0.10 while
//   hovered and enabled, else 0.06 plain      ink while hovered and enabled, else secondaryText   none
//
// Semibold system font of 14 points (12.5 compact); horizontal padding 18 (12 compact, 6 for
// plain); at least 104 points wide unless plain or compact; at least 38 points high (28
// compact); a rounded rectangle of radius 8 that is also the hit area. Pressed, it shrinks to
// 0.96 on a spring (0.26 s, 0.68); hover fades in 0.18 s, enabling in 0.28 s. A primary button
// that becomes enabled pops: 1.06 with an ease-out of 0.12 s, then back to 1.0 on
// OnboardingMotion::popSpring; not when it becomes disabled, not for other kinds, not with
// reduce motion.
//
// Its accessible name is its label. `setDefaultAction(true)` makes Return and Enter in its window
// press it while it is visible, enabled and not inside content that ignores input
// (Qt::WA_TransparentForMouseEvents, as the flow sets during a stage change).
//
// Sizes: the widget is larger than the button's frame by `bleed()` on every side, so the pop
// is not clipped; `frameRect()` is the button itself and sizeHint() is the frame's ideal size
// plus the bleed. Thread: main thread. The look must outlive the widget.

#include "core/Published.h"
#include "onboarding/OnboardingPalette.h"
#include "ui/Animation.h"

#include <QAbstractButton>
#include <optional>
#include <vector>

class QShortcut;

namespace quorvane {

class LookAndFeel;

class OnboardingButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary, plain };

    struct Metrics {
        double fontSize = 14.0;
        double horizontalPadding = 18.0;
        std::optional<double> minimumWidth;
        double minimumHeight = 38.0;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metricsFor(Kind kind, bool compact);

    struct Colors {
        QColor foreground;
        QColor background;
    };
    static Colors colorsFor(Kind kind, const OnboardingPalette& palette, bool enabled, bool hovered,
                            bool pressed);

    static constexpr double cornerRadius = 8.0;
    static constexpr double pressedScale = 0.96;
    static constexpr double popPeak = 1.06;
    static constexpr double popRise = 0.12;
    // The pop's scale `elapsed` seconds after the button became enabled.
    static double popScaleAt(double elapsed);
    static Spring pressSpring() { return Spring(0.26, 0.68); }

    OnboardingButton(LookAndFeel& look, Kind kind, bool compact, const QString& label,
                     QWidget* parent = nullptr);
    ~OnboardingButton() override;

    Kind kind() const { return m_kind; }
    bool isCompact() const { return m_compact; }
    void setLabel(const QString& label);
    QString label() const { return text(); }
    // A symbol after the label (12-point bold box, 6 points apart), or none for an empty name.
    void setTrailingSymbol(const QString& name);
    void setDefaultAction(bool isDefault);
    bool isDefaultAction() const { return !m_defaultShortcuts.empty(); }

    bool isHovered() const { return m_hovered; }
    double popScale() const;
    // Pressed scale times pop, as drawn now.
    double currentScale() const;
    bool isAnimating() const;
    QRect frameRect() const;
    QMargins bleed() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QSizeF idealFrameSize() const;
    void setHovered(bool hovered);
    void startFrames();
    QFont labelFont() const;

    LookAndFeel& m_look;
    Kind m_kind;
    bool m_compact;
    QString m_symbol;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    AnimatedValue m_hover{0.0};
    AnimatedValue m_enabled{1.0};
    AnimatedValue m_pressed{0.0};
    std::optional<double> m_popStart;
    Subscription m_frames;
    std::vector<QShortcut*> m_defaultShortcuts;
};

} // namespace quorvane
