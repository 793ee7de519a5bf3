/*
 * Gives voice modes and tutorial event kinds their text names, each spelled like its enumerator.
 * The functions keep no state and only map a value to a string.
 */
#include "tutorialevents/OnboardingTutorialEvent.h"

namespace quorvane {

// Any value other than translate is named "rewrite", so a mode added later would need its own
// branch here.
QString rawValue(VoiceInputMode mode) {
    return mode == VoiceInputMode::translate ? QStringLiteral("translate") : QStringLiteral("rewrite");
}

QString rawValue(OnboardingTutorialEvent::Kind kind) {
    using Kind = OnboardingTutorialEvent::Kind;
    // There is no default label, so compilers that check enum switches can point out a kind added
    // without a name.
    switch (kind) {
    case Kind::hotKeyPresentationRequested:
        return QStringLiteral("hotKeyPresentationRequested");
    case Kind::hotKeyPresentationSucceeded:
        return QStringLiteral("hotKeyPresentationSucceeded");
    case Kind::hotKeyPresentationFailed:
        return QStringLiteral("hotKeyPresentationFailed");
    case Kind::selectionChanged:
        return QStringLiteral("selectionChanged");
    case Kind::sliderChanged:
        return QStringLiteral("sliderChanged");
    case Kind::translateLanguageChanged:
        return QStringLiteral("translateLanguageChanged");
    case Kind::applySucceeded:
        return QStringLiteral("applySucceeded");
    case Kind::voiceConfigurationChanged:
        return QStringLiteral("voiceConfigurationChanged");
    case Kind::voiceSucceeded:
        return QStringLiteral("voiceSucceeded");
    case Kind::panelHidden:
        return QStringLiteral("panelHidden");
    case Kind::voiceStarted:
        return QStringLiteral("voiceStarted");
    case Kind::voiceStopped:
        return QStringLiteral("voiceStopped");
    case Kind::voiceEnded:
        return QStringLiteral("voiceEnded");
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return QString();
}

} // namespace quorvane
