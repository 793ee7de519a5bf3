#pragma once

// The staggered entrance of onboarding content: a widget enters the first time it is shown,
// fading in while it rises 24 points, grows from 0.97 to full size and comes into focus from a
// 12-point blur, on OnboardingMotion::revealCurve delayed by order x 0.08 s + delay. With reduce
// motion (read from the look when the entrance starts) it only fades in, with an ease-out of
// 0.2 s and no delay. Until its entrance starts the widget is invisible but keeps its place in
// the layout.
//
//     auto* title = new OnboardingText(look, ...);
//     OnboardingReveal::apply(title, look, /*order*/ 0, /*delay*/ 0.12);
//
// A live widget cannot be scaled or blurred, so while the entrance runs the widget is drawn
// through a graphics effect that paints a cached picture of it (Qt keeps the picture until the
// widget repaints) with the frame's opacity, offset, scale and blur; when the entrance is over
// the effect is removed and the live widget draws itself again. The target must not carry a
// graphics effect of its own (wrap it in a container instead).
//
// Thread: main thread. Ownership: the reveal is a child of its target and dies with it; the look
// must outlive both. Nothing throws.

#include "core/Published.h"
#include "ui/Animation.h"

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>

class QWidget;

namespace quorvane {

class LookAndFeel;
class OnboardingRevealEffect;

class OnboardingReveal final : public QObject {
    Q_OBJECT
public:
    static constexpr double staggerStep = 0.08;
    static constexpr double hiddenOffset = 24.0;
    static constexpr double hiddenScale = 0.97;
    static constexpr double hiddenBlur = 12.0;
    static constexpr double reducedFadeDuration = 0.2;

    // How the content is drawn `fraction` of the way in (0: hidden, 1: in place).
    struct Frame {
        double opacity = 1.0;
        double offsetY = 0.0; // points downwards
        double scale = 1.0;   // around the centre
        double blurRadius = 0.0;
        bool operator==(const Frame&) const = default;
    };
    static Frame frameAt(double fraction, bool reduceMotion);
    // The entrance of the item at `order` in a group with the common `delay`.
    static Animation entrance(int order, double delay, bool reduceMotion);

    // Makes `target` enter the first time it is shown (at once when it shows already).
    static OnboardingReveal* apply(QWidget* target, LookAndFeel& look, int order, double delay);
    // The reveal applied to `target`, or null.
    static OnboardingReveal* of(const QWidget* target);

    int order() const { return m_order; }
    double delay() const { return m_delay; }
    bool hasStarted() const { return m_started; }
    // The entrance ran to its end (or there was none to run) and the live widget shows.
    bool hasEntered() const { return m_entered; }
    // Whether the entrance started under reduce motion.
    bool startedReduced() const { return m_reduced; }
    Frame currentFrame() const;

    // Ends the entrance now, at its final frame.
    void finishNow();

signals:
    void entered();

private:
    OnboardingReveal(QWidget* target, LookAndFeel& look, int order, double delay);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void start();
    bool advance(double now);

    QWidget* m_target;
    LookAndFeel& m_look;
    int m_order;
    double m_delay;
    QPointer<OnboardingRevealEffect> m_effect;
    AnimatedValue m_fraction{0.0};
    Subscription m_frames;
    bool m_started = false;
    bool m_entered = false;
    bool m_reduced = false;
};

// Draws its widget's cached picture at a frame of opacity, downward offset, scale about the
// centre and blur (a plain frame draws the live widget). The reveal's drawing; the flow uses it
// for its side content too.
class OnboardingRevealEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit OnboardingRevealEffect(QObject* parent = nullptr);
    void setFrame(const OnboardingReveal::Frame& frame);
    OnboardingReveal::Frame frame() const { return m_frame; }
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    OnboardingReveal::Frame m_frame{0.0, 0.0, 1.0, 0.0};
};

} // namespace quorvane
