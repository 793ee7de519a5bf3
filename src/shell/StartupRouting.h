#pragma once

// The vocabulary of the window router, shared with the onboarding flow: the kinds of window
// request, the onboarding stages, the journey (which optional stages a run contains), the stage
// rule and the decision table. Pure functions and values; any thread.

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>

namespace quorvane {

class DefaultsDatabase;

enum class WindowIntent { launch = 0, main = 1, tutorial = 2 };

enum class OnboardingStage { welcome = 0, permissions = 1, tutorial = 2, signIn = 3 };

// The stage with that raw value; none for 4 or more (and for negative values).
std::optional<OnboardingStage> onboardingStageFromRawValue(int rawValue);

struct OnboardingJourney {
    bool showsWelcome = false;
    bool includesTutorial = false;
    bool operator==(const OnboardingJourney&) const = default;
};

// The next stage after `after` (none: the start); none means the onboarding is finished.
std::optional<OnboardingStage> nextOnboardingStage(std::optional<OnboardingStage> after,
                                                   bool accessibilityTrusted, bool isLoggedIn,
                                                   OnboardingJourney journey);

// What one window request ends in.
struct StartupRoute {
    enum class Kind {
        onboarding,                 // the onboarding window at `stage` with `journey`
        settingsWindow,             // the main window
        applyStoredTaskbarPresence, // nothing to show: only re-apply the stored choice
    };
    Kind kind = Kind::applyStoredTaskbarPresence;
    OnboardingStage stage = OnboardingStage::welcome;
    OnboardingJourney journey;
    bool opensMainWindowOnFinish = false;
    bool operator==(const StartupRoute&) const = default;
};

// The decision from the request and the three facts: tutorial completed once, trusted for
// accessibility, signed in.
StartupRoute decideStartupRoute(WindowIntent intent, bool tutorialCompleted, bool accessibilityTrusted,
                                bool isLoggedIn);

namespace OnboardingKeys {
inline const QString tutorialCompleted = QStringLiteral("mac.onboarding.tutorial.completed");
inline const QString legacyCompleted = QStringLiteral("mac.onboarding.completed");
} // namespace OnboardingKeys

// Carries the legacy "onboarding completed" flag over to the tutorial flag, once; the legacy key
// stays. Safe to run again.
void migrateLegacyTutorialCompletion(DefaultsDatabase& defaults);

// Whether a user whose settings file could not be read at this start had been through the
// onboarding before: what can still be read of that file says so (either flag), or the computer
// shows an earlier sign-in (a token the keyring gave back, records in the history), which only
// the end of the onboarding leads to.
bool hadFinishedOnboarding(const QJsonObject& readableSettings, bool tracesOfEarlierSignIn);
// After such a start, sets the tutorial flag when hadFinishedOnboarding says so: a reset does not
// make a returning user new. Nothing (and nothing asked) when the settings opened normally or the
// flag is set.
void carryOverOnboardingAfterReset(DefaultsDatabase& defaults,
                                   const std::function<bool()>& tracesOfEarlierSignIn);

} // namespace quorvane
