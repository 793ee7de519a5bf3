#pragma once

// The first stage of a first run: the animated logo, one welcoming message and a button that
// leads on. The logo plays from the first frame; the message enters 1.05 s after the stage is
// shown and the button 1.13 s after (OnboardingReveal orders 0 and 1, delay 1.05 s). The button
// is the window's default action (Return presses it) and calls `onContinue` on every press;
// the flow, not the stage, makes sure a second press changes nothing.
//
// Layout, from the stage's own size: logo width = 0.4 x the stage width, at least 380 and at
// most 640 points; the message (at most 440 points wide) 0.1 x the logo width below the logo's
// box, the button 36 points below the message; the group centred in the stage above a bottom
// padding of 0.06 x the stage height.
//
// Thread: main thread. The look must outlive the stage. The stage keeps no state.

#include <QWidget>
#include <functional>

class QSpacerItem;
class QVBoxLayout;

namespace quorvane {

class LookAndFeel;
class OnboardingButton;
class OnboardingLogoAnimation;
class OnboardingText;
class VectorAnimationPlayer;

class OnboardingWelcomeStage final : public QWidget {
    Q_OBJECT
public:
    static constexpr double revealDelay = 1.05;

    // `onContinue`: leaves the stage (the flow's advance).
    // `animations` plays the logo and outlives the stage.
    OnboardingWelcomeStage(LookAndFeel& look, VectorAnimationPlayer& animations,
                           std::function<void()> onContinue, QWidget* parent = nullptr);

    // The logo width for a stage `stageWidth` points wide.
    static double logoWidthFor(double stageWidth);

    OnboardingLogoAnimation* logo() const { return m_logo; }
    OnboardingText* message() const { return m_message; }
    OnboardingButton* continueButton() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMetrics();

    std::function<void()> m_onContinue;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_logoGap = nullptr;
    OnboardingLogoAnimation* m_logo = nullptr;
    OnboardingText* m_message = nullptr;
    OnboardingButton* m_button = nullptr;
};

} // namespace quorvane
