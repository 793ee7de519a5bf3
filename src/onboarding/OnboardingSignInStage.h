#pragma once

// The last onboarding stage: the animated logo, a title and description, the sign-in button,
// a status area that follows the sign-in in progress, and the terms line. The button starts
// the account's browser sign-in; the stage never decides that the user is signed in (the flow
// watches the session and leaves the stage). What it shows follows the session alone:
//
//   isLoading   errorMessage   button     status area
//   false       none           enabled    empty
//   true        none           disabled   progress row ("onboarding.login.logging_in")
//   false       a text         enabled    error box with the text, verbatim
//   true        a text         disabled   progress row above the error box
//
// The status area is a fixed 340 x 76 point box that scrolls a long message inside it (no
// scroll bars), so the logo, title and button never move. The error text is plain text, never
// markup; its tooltip shows it literally too. The title, description, button and terms line
// enter with OnboardingReveal (orders 0 to 3, delay 1.05 s) while the logo plays from the first
// frame; the status area is there from the start.
//
// Thread: main thread. The look and the session's published values must outlive the stage.
// Nothing throws; the stage has no failures of its own.

#include "core/Published.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace quorvane {

class AuthSessionModel;
class LookAndFeel;
class OnboardingButton;
class OnboardingLogoAnimation;
class OnboardingText;
class VectorAnimationPlayer;

// What the stage reads of the account session, and the one thing it asks of it.
struct OnboardingSignInSession {
    Published<bool>& isLoading;
    Published<std::optional<QString>>& errorMessage;
    // Starts (or restarts) the browser sign-in; the session ignores a press while an attempt
    // is starting or exchanging.
    std::function<void()> startSignIn;

    // The program's session: its `isLoading` and `errorMessage`, and
    // startAppleSignIn(AuthSignInSource::signedOut).
    static OnboardingSignInSession of(AuthSessionModel& authSession);
};

class OnboardingSignInStage final : public QWidget {
    Q_OBJECT
public:
    // The flow's stage over the program's session; `animations` plays the logo and outlives the stage.
    OnboardingSignInStage(LookAndFeel& look, VectorAnimationPlayer& animations, AuthSessionModel& authSession,
                          QWidget* parent = nullptr);
    OnboardingSignInStage(LookAndFeel& look, VectorAnimationPlayer& animations,
                          OnboardingSignInSession session, QWidget* parent = nullptr);
    ~OnboardingSignInStage() override;

    OnboardingLogoAnimation* logo() const { return m_logo; }
    OnboardingText* title() const { return m_title; }
    OnboardingButton* signInButton() const { return m_button; }
    QScrollArea* statusArea() const { return m_statusArea; }
    // The progress row and the error box; hidden while they do not apply.
    QWidget* progressRow() const { return m_progressRow; }
    QWidget* errorBox() const { return m_errorBox; }
    QLabel* errorLabel() const { return m_errorText; }

private:
    void refresh();

    LookAndFeel& m_look;
    OnboardingSignInSession m_session;
    OnboardingLogoAnimation* m_logo = nullptr;
    OnboardingText* m_title = nullptr;
    OnboardingButton* m_button = nullptr;
    QScrollArea* m_statusArea = nullptr;
    QWidget* m_progressRow = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    Subscription m_loadingSubscription;
    Subscription m_errorSubscription;
};

} // namespace quorvane
