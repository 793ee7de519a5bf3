#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace quorvane {

// The vocabulary of product analytics. Every enumeration travels as its raw text; building a
// case from a raw text accepts exactly the listed texts (case-sensitive, no trimming).

// Property dictionaries: string keys; values a string, bool, int, qint64, double or float (and a
// nested map under "$set"). Anything else is dropped by the facade's sanitiser.
using AnalyticsProperties = QVariantMap;

enum class AnalyticsEvent {
    appOpened,
    sessionIdentified,
    sessionReset,
    authSignInStarted,
    authWebOAuthOpened,
    authWebOAuthCallbackReceived,
    authSignInSucceeded,
    authSignInFailed,
    onboardingStepViewed,
    onboardingStepCompleted,
    onboardingCompleted,
    keyboardOpened,
    keyboardSettingsOpened,
    keyboardTabSelected,
    generationStarted,
    generationSucceeded,
    generationFailed,
    macPermissionRequested,
    macPermissionStatusChanged,
    macHotkeyTriggered,
    macPanelOpened,
    macTextReplacementSucceeded,
    macTextReplacementFailed,
    macVoiceRecordingStarted,
    macVoiceRecordingFailed,
    macVoiceRecordingFinished,
    reviewRequestCalled,
};

// Where the user was.
enum class AnalyticsSurface { containerApp, keyboardExtension, macMenuBar, macPanel };

enum class AnalyticsPlatform { ios, keyboard, mac };

enum class AnalyticsGenerationAction { rewrite, translate };

// Where a generation was started from.
enum class AnalyticsGenerationEntryPoint {
    keyboardToolbar,
    keyboardConsole,
    macPanel,
    iosTutorial,
    macOnboarding,
    unknown,
};

// The class of model that served a generation.
enum class AnalyticsModelTier { basic, advanced, unknown };

// Why the analytics identity is reset.
enum class AnalyticsSessionResetReason {
    userInitiated,
    sessionExpired,
    loginFailureCleanup,
    credentialMissing,
    freshInstall,
};

QString rawValue(AnalyticsEvent value);
QString rawValue(AnalyticsSurface value);
QString rawValue(AnalyticsPlatform value);
QString rawValue(AnalyticsGenerationAction value);
QString rawValue(AnalyticsGenerationEntryPoint value);
QString rawValue(AnalyticsModelTier value);
QString rawValue(AnalyticsSessionResetReason value);

// analyticsFromRawValue<AnalyticsPlatform>("mac") == AnalyticsPlatform::mac; "Mac" gives none.
template <typename E> std::optional<E> analyticsFromRawValue(const QString& raw);

template <> std::optional<AnalyticsEvent> analyticsFromRawValue<AnalyticsEvent>(const QString& raw);
template <> std::optional<AnalyticsSurface> analyticsFromRawValue<AnalyticsSurface>(const QString& raw);
template <> std::optional<AnalyticsPlatform> analyticsFromRawValue<AnalyticsPlatform>(const QString& raw);
template <>
std::optional<AnalyticsGenerationAction> analyticsFromRawValue<AnalyticsGenerationAction>(const QString& raw);
template <>
std::optional<AnalyticsGenerationEntryPoint>
analyticsFromRawValue<AnalyticsGenerationEntryPoint>(const QString& raw);
template <> std::optional<AnalyticsModelTier> analyticsFromRawValue<AnalyticsModelTier>(const QString& raw);
template <>
std::optional<AnalyticsSessionResetReason>
analyticsFromRawValue<AnalyticsSessionResetReason>(const QString& raw);

// The entry point that a generation without one of its own reports for the given surface.
AnalyticsGenerationEntryPoint analyticsEntryPoint(AnalyticsSurface surface);

// The bucket a text length is reported as: "0", "1_20", "21_100", "101_500", "501_2000",
// "2000_plus" (bounds inclusive; the raw length never leaves the machine).
QString textLengthBucket(qint64 length);

// One generation attempt as analytics sees it; the text itself never enters it.
struct AnalyticsGenerationProperties {
    AnalyticsGenerationAction action = AnalyticsGenerationAction::rewrite;
    AnalyticsGenerationEntryPoint entryPoint = AnalyticsGenerationEntryPoint::unknown;
    bool hasSelection = false;
    qint64 textLength = 0;
    std::optional<QString> targetLanguage;
    AnalyticsModelTier modelTier = AnalyticsModelTier::unknown;
    std::optional<qint64> durationMs;
    std::optional<QString> errorCode;

    // "action", "entryPoint", "hasSelection", "textLengthBucket", "modelTier"; "targetLanguage"
    // and "errorCode" only when present and not empty; "durationMs" when present (0 included).
    AnalyticsProperties eventProperties() const;
};

// The keys that may leave the machine (32 keys, "$set" among them).
const QSet<QString>& analyticsAllowedPropertyKeys();
// Content and personal data that is dropped even if allowed; compared with the key after every
// "_" is removed and the rest lower-cased.
const QSet<QString>& analyticsBlockedPropertyKeys();

} // namespace quorvane
