/*
 * Holds the onboarding rules as functions of their arguments, plus the helpers that update the
 * stored completion flag. decideStartupRoute() picks where a request enters, and
 * nextOnboardingStage() gives each following stage from the same journey. The two must agree on
 * the order welcome, permissions, tutorial, sign-in.
 */
#include "StartupRouting.h"

#include "platform/DefaultsDatabase.h"

namespace quorvane {

std::optional<OnboardingStage> onboardingStageFromRawValue(int rawValue) {
    // Relies on the stages being numbered without gaps and signIn being last: 3 gives signIn, 4
    // gives none. A stage added after it must move this bound.
    if (rawValue < 0 || rawValue > static_cast<int>(OnboardingStage::signIn)) {
        return std::nullopt;
    }
    return static_cast<OnboardingStage>(rawValue);
}

namespace {

// The shared tail once welcome and permissions are past. The tutorial comes first even for a
// signed-in user; without it, being signed in ends the run.
std::optional<OnboardingStage> tutorialOrSignIn(bool isLoggedIn, OnboardingJourney journey) {
    if (journey.includesTutorial) {
        return OnboardingStage::tutorial;
    }
    if (isLoggedIn) {
        return std::nullopt;
    }
    return OnboardingStage::signIn;
}

} // namespace

// With both journey flags set and nobody signed in, the run is welcome, permissions, tutorial,
// signIn, then none. With neither flag, trust given and nobody signed in, it starts directly at
// signIn.
std::optional<OnboardingStage> nextOnboardingStage(std::optional<OnboardingStage> after,
                                                   bool accessibilityTrusted, bool isLoggedIn,
                                                   OnboardingJourney journey) {
    if (!after) {
        if (journey.showsWelcome) {
            return OnboardingStage::welcome;
        }
        if (!accessibilityTrusted) {
            return OnboardingStage::permissions;
        }
        return tutorialOrSignIn(isLoggedIn, journey);
    }
    switch (*after) {
    case OnboardingStage::welcome:
        // A run that greets the user always shows the permissions, trusted or not.
        if (!accessibilityTrusted || journey.showsWelcome) {
            return OnboardingStage::permissions;
        }
        return tutorialOrSignIn(isLoggedIn, journey);
    // Trust is not tested again here, so asking for the next stage moves on even if it is still
    // not granted.
    case OnboardingStage::permissions:
        return tutorialOrSignIn(isLoggedIn, journey);
    case OnboardingStage::tutorial:
        if (isLoggedIn) {
            return std::nullopt;
        }
        return OnboardingStage::signIn;
    case OnboardingStage::signIn:
        return std::nullopt;
    }
    return std::nullopt;
}

StartupRoute decideStartupRoute(WindowIntent intent, bool tutorialCompleted, bool accessibilityTrusted,
                                bool isLoggedIn) {
    // A launch before completion sets both flags and enters at welcome, whatever the other facts
    // are. A tutorial request skips the welcome but includes the tutorial even when it was
    // completed before.
    const bool showsWelcome = intent != WindowIntent::tutorial && !tutorialCompleted;
    const bool includesTutorial = intent == WindowIntent::tutorial || !tutorialCompleted;
    const bool opensMainWindowOnFinish = intent != WindowIntent::tutorial;
    const OnboardingJourney journey{showsWelcome, includesTutorial};

    // Missing trust is handled before the tutorial and sign-in, so a returning user who lost it
    // enters at permissions.
    if (!accessibilityTrusted || showsWelcome) {
        return {StartupRoute::Kind::onboarding,
                showsWelcome ? OnboardingStage::welcome : OnboardingStage::permissions, journey,
                opensMainWindowOnFinish};
    }
    // Trust is given and no welcome is due here, so includesTutorial can only come from a tutorial
    // request.
    if (!isLoggedIn || includesTutorial) {
        return {StartupRoute::Kind::onboarding,
                includesTutorial ? OnboardingStage::tutorial : OnboardingStage::signIn, journey,
                opensMainWindowOnFinish};
    }
    // Reached only when trusted, signed in and completed, for a launch or main request. The stage
    // is a filler in both remaining routes.
    if (intent == WindowIntent::main) {
        return {StartupRoute::Kind::settingsWindow, OnboardingStage::welcome, {}, false};
    }
    return {StartupRoute::Kind::applyStoredTaskbarPresence, OnboardingStage::welcome, {}, false};
}

void migrateLegacyTutorialCompletion(DefaultsDatabase& defaults) {
    // The second test avoids writing again once the flag is set.
    if (defaults.boolValue(OnboardingKeys::legacyCompleted) &&
        !defaults.boolValue(OnboardingKeys::tutorialCompleted)) {
        defaults.setBool(true, OnboardingKeys::tutorialCompleted);
    }
}

bool hadFinishedOnboarding(const QJsonObject& readableSettings, bool tracesOfEarlierSignIn) {
    return tracesOfEarlierSignIn ||
           DefaultsDatabase::coerceBool(readableSettings.value(OnboardingKeys::tutorialCompleted)) ||
           DefaultsDatabase::coerceBool(readableSettings.value(OnboardingKeys::legacyCompleted));
}

void carryOverOnboardingAfterReset(DefaultsDatabase& defaults,
                                   const std::function<bool()>& tracesOfEarlierSignIn) {
    const auto unreadable = defaults.unreadableFileAtOpen();
    if (!unreadable || defaults.boolValue(OnboardingKeys::tutorialCompleted)) {
        return;
    }
    // The callback runs while the arguments are evaluated, so it is asked even when a readable
    // flag alone would settle the answer.
    if (hadFinishedOnboarding(unreadable->readableValues, tracesOfEarlierSignIn())) {
        defaults.setBool(true, OnboardingKeys::tutorialCompleted);
    }
}

} // namespace quorvane
