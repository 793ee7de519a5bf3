/*
 * Defines the vocabulary of the analytics events: the wire names of the enums, the properties of a
 * generation event, and the property keys that are allowed or blocked. Each enum has one table,
 * read forwards to get a name and backwards to parse one, so the two directions cannot drift
 * apart. Generation properties are built from those names plus a coarse length bucket in place of
 * the exact text length. The code keeps no state beyond constant tables and sets.
 */
#include "shared/AnalyticsEvent.h"

#include <QSet>
#include <array>
#include <utility>

namespace quorvane {
namespace {

// N has to match the number of rows. Too many rows do not compile, but too few leave
// value-initialised pairs at the end whose name is a null pointer.
template <typename E, std::size_t N> using RawTable = std::array<std::pair<E, const char*>, N>;

// The names are plain C strings so that the table can be constexpr; a QString is made only when a
// name is looked up. Names must stay unique within a table, since parsing returns the first match.
// Renaming one also means the old spelling no longer parses.
constexpr RawTable<AnalyticsEvent, 27> eventNames{{
    {AnalyticsEvent::appOpened, "app_opened"},
    {AnalyticsEvent::sessionIdentified, "session_identified"},
    {AnalyticsEvent::sessionReset, "session_reset"},
    {AnalyticsEvent::authSignInStarted, "auth_sign_in_started"},
    {AnalyticsEvent::authWebOAuthOpened, "auth_web_oauth_opened"},
    {AnalyticsEvent::authWebOAuthCallbackReceived, "auth_web_oauth_callback_received"},
    {AnalyticsEvent::authSignInSucceeded, "auth_sign_in_succeeded"},
    {AnalyticsEvent::authSignInFailed, "auth_sign_in_failed"},
    {AnalyticsEvent::onboardingStepViewed, "onboarding_step_viewed"},
    {AnalyticsEvent::onboardingStepCompleted, "onboarding_step_completed"},
    {AnalyticsEvent::onboardingCompleted, "onboarding_completed"},
    {AnalyticsEvent::keyboardOpened, "keyboard_opened"},
    {AnalyticsEvent::keyboardSettingsOpened, "keyboard_settings_opened"},
    {AnalyticsEvent::keyboardTabSelected, "keyboard_tab_selected"},
    {AnalyticsEvent::generationStarted, "generation_started"},
    {AnalyticsEvent::generationSucceeded, "generation_succeeded"},
    {AnalyticsEvent::generationFailed, "generation_failed"},
    {AnalyticsEvent::macPermissionRequested, "mac_permission_requested"},
    {AnalyticsEvent::macPermissionStatusChanged, "mac_permission_status_changed"},
    {AnalyticsEvent::macHotkeyTriggered, "mac_hotkey_triggered"},
    {AnalyticsEvent::macPanelOpened, "mac_panel_opened"},
    {AnalyticsEvent::macTextReplacementSucceeded, "mac_text_replacement_succeeded"},
    {AnalyticsEvent::macTextReplacementFailed, "mac_text_replacement_failed"},
    {AnalyticsEvent::macVoiceRecordingStarted, "mac_voice_recording_started"},
    {AnalyticsEvent::macVoiceRecordingFailed, "mac_voice_recording_failed"},
    {AnalyticsEvent::macVoiceRecordingFinished, "mac_voice_recording_finished"},
    {AnalyticsEvent::reviewRequestCalled, "review_request_called"},
}};

constexpr RawTable<AnalyticsSurface, 4> surfaceNames{{
    {AnalyticsSurface::containerApp, "container_app"},
    {AnalyticsSurface::keyboardExtension, "keyboard_extension"},
    {AnalyticsSurface::macMenuBar, "mac_menu_bar"},
    {AnalyticsSurface::macPanel, "mac_panel"},
}};

constexpr RawTable<AnalyticsPlatform, 3> platformNames{{
    {AnalyticsPlatform::ios, "ios"},
    {AnalyticsPlatform::keyboard, "keyboard"},
    {AnalyticsPlatform::mac, "mac"},
}};

constexpr RawTable<AnalyticsGenerationAction, 2> actionNames{{
    {AnalyticsGenerationAction::rewrite, "rewrite"},
    {AnalyticsGenerationAction::translate, "translate"},
}};

// "mac_panel" is also a surface name; the tables are separate, so the enum type asked for decides
// which value it parses to. "unknown" is a real row here: parsing it gives the unknown entry
// point, while a string in no row gives no value.
constexpr RawTable<AnalyticsGenerationEntryPoint, 6> entryPointNames{{
    {AnalyticsGenerationEntryPoint::keyboardToolbar, "keyboard_toolbar"},
    {AnalyticsGenerationEntryPoint::keyboardConsole, "keyboard_console"},
    {AnalyticsGenerationEntryPoint::macPanel, "mac_panel"},
    {AnalyticsGenerationEntryPoint::iosTutorial, "ios_tutorial"},
    {AnalyticsGenerationEntryPoint::macOnboarding, "mac_onboarding"},
    {AnalyticsGenerationEntryPoint::unknown, "unknown"},
}};

constexpr RawTable<AnalyticsModelTier, 3> tierNames{{
    {AnalyticsModelTier::basic, "basic"},
    {AnalyticsModelTier::advanced, "advanced"},
    {AnalyticsModelTier::unknown, "unknown"},
}};

constexpr RawTable<AnalyticsSessionResetReason, 5> reasonNames{{
    {AnalyticsSessionResetReason::userInitiated, "user_initiated"},
    {AnalyticsSessionResetReason::sessionExpired, "session_expired"},
    {AnalyticsSessionResetReason::loginFailureCleanup, "login_failure_cleanup"},
    {AnalyticsSessionResetReason::credentialMissing, "credential_missing"},
    {AnalyticsSessionResetReason::freshInstall, "fresh_install"},
}};

// A linear scan is enough for tables this small, the largest having 27 rows. A value without a row
// yields a null string rather than an error, so a new enumerator needs its row added by hand.
template <typename E, std::size_t N> QString lookup(const RawTable<E, N>& table, E value) {
    for (const auto& [e, name] : table) {
        if (e == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// Matching is exact and case-sensitive: "app_opened" gives appOpened, "App_Opened" gives nothing.
template <typename E, std::size_t N>
std::optional<E> reverse(const RawTable<E, N>& table, const QString& raw) {
    for (const auto& [e, name] : table) {
        if (raw == QLatin1String(name)) {
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

// The overloads differ only in the enum type, which selects the table. A new enum needs a table,
// an overload here and a specialization below.
QString rawValue(AnalyticsEvent value) {
    return lookup(eventNames, value);
}
QString rawValue(AnalyticsSurface value) {
    return lookup(surfaceNames, value);
}
QString rawValue(AnalyticsPlatform value) {
    return lookup(platformNames, value);
}
QString rawValue(AnalyticsGenerationAction value) {
    return lookup(actionNames, value);
}
QString rawValue(AnalyticsGenerationEntryPoint value) {
    return lookup(entryPointNames, value);
}
QString rawValue(AnalyticsModelTier value) {
    return lookup(tierNames, value);
}
QString rawValue(AnalyticsSessionResetReason value) {
    return lookup(reasonNames, value);
}

// The argument is a string for every enum, so the type cannot be deduced and callers must name it,
// as in analyticsFromRawValue<AnalyticsEvent>(raw).
template <> std::optional<AnalyticsEvent> analyticsFromRawValue<AnalyticsEvent>(const QString& raw) {
    return reverse(eventNames, raw);
}
template <> std::optional<AnalyticsSurface> analyticsFromRawValue<AnalyticsSurface>(const QString& raw) {
    return reverse(surfaceNames, raw);
}
template <> std::optional<AnalyticsPlatform> analyticsFromRawValue<AnalyticsPlatform>(const QString& raw) {
    return reverse(platformNames, raw);
}
template <>
std::optional<AnalyticsGenerationAction>
analyticsFromRawValue<AnalyticsGenerationAction>(const QString& raw) {
    return reverse(actionNames, raw);
}
template <>
std::optional<AnalyticsGenerationEntryPoint>
analyticsFromRawValue<AnalyticsGenerationEntryPoint>(const QString& raw) {
    return reverse(entryPointNames, raw);
}
template <> std::optional<AnalyticsModelTier> analyticsFromRawValue<AnalyticsModelTier>(const QString& raw) {
    return reverse(tierNames, raw);
}
template <>
std::optional<AnalyticsSessionResetReason>
analyticsFromRawValue<AnalyticsSessionResetReason>(const QString& raw) {
    return reverse(reasonNames, raw);
}

// Gives the entry point that a surface alone implies. keyboardConsole and macOnboarding are not
// returned from here, so code that starts a generation from those places has to set them itself.
// The menu bar implies no particular one and maps to unknown.
AnalyticsGenerationEntryPoint analyticsEntryPoint(AnalyticsSurface surface) {
    switch (surface) {
    case AnalyticsSurface::containerApp:
        return AnalyticsGenerationEntryPoint::iosTutorial;
    case AnalyticsSurface::keyboardExtension:
        return AnalyticsGenerationEntryPoint::keyboardToolbar;
    case AnalyticsSurface::macMenuBar:
        return AnalyticsGenerationEntryPoint::unknown;
    case AnalyticsSurface::macPanel:
        return AnalyticsGenerationEntryPoint::macPanel;
    }
    return AnalyticsGenerationEntryPoint::unknown;
}

// The tests run upwards and each upper bound is inclusive: 20 gives "1_20", 21 gives "21_100",
// 2000 gives "501_2000" and 2001 gives "2000_plus". Zero and negative lengths share "0".
// Reordering the tests would let a wider bucket swallow a narrower one.
QString textLengthBucket(qint64 length) {
    if (length <= 0) {
        return QStringLiteral("0");
    }
    if (length <= 20) {
        return QStringLiteral("1_20");
    }
    if (length <= 100) {
        return QStringLiteral("21_100");
    }
    if (length <= 500) {
        return QStringLiteral("101_500");
    }
    if (length <= 2000) {
        return QStringLiteral("501_2000");
    }
    return QStringLiteral("2000_plus");
}

// Five properties are present in every result; the target language, duration and error code are
// added only when known. Each key written here also appears in analyticsAllowedPropertyKeys(), and
// a new one belongs there too.
AnalyticsProperties AnalyticsGenerationProperties::eventProperties() const {
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("action"), rawValue(action));
    properties.insert(QStringLiteral("entryPoint"), rawValue(entryPoint));
    properties.insert(QStringLiteral("hasSelection"), hasSelection);
    properties.insert(QStringLiteral("textLengthBucket"), textLengthBucket(textLength));
    properties.insert(QStringLiteral("modelTier"), rawValue(modelTier));
    // An empty language is treated like a missing one, so the key is absent instead of carrying an
    // empty value.
    if (targetLanguage && !targetLanguage->isEmpty()) {
        properties.insert(QStringLiteral("targetLanguage"), *targetLanguage);
    }
    // Only absence is tested, so a duration of 0 is still reported.
    if (durationMs) {
        properties.insert(QStringLiteral("durationMs"), QVariant::fromValue<qint64>(*durationMs));
    }
    if (errorCode && !errorCode->isEmpty()) {
        properties.insert(QStringLiteral("errorCode"), *errorCode);
    }
    return properties;
}

// Keys are spelled exactly as they are sent, and lookups in the set are case-sensitive. "$set" is
// the key under which AnalyticsBatchClient::identify() nests the person properties, so a filter
// using this set needs it to let them through.
const QSet<QString>& analyticsAllowedPropertyKeys() {
    // Built on the first call and kept for the rest of the run; initialisation of a local static
    // is thread-safe, and callers share the one set by reference.
    static const QSet<QString> keys{
        QStringLiteral("$set"),
        QStringLiteral("platform"),
        QStringLiteral("surface"),
        QStringLiteral("appEnvironment"),
        QStringLiteral("backendEnvironment"),
        QStringLiteral("appVersion"),
        QStringLiteral("buildNumber"),
        QStringLiteral("locale"),
        QStringLiteral("authState"),
        QStringLiteral("authProvider"),
        QStringLiteral("source"),
        QStringLiteral("action"),
        QStringLiteral("entryPoint"),
        QStringLiteral("hasSelection"),
        QStringLiteral("textLengthBucket"),
        QStringLiteral("targetLanguage"),
        QStringLiteral("modelTier"),
        QStringLiteral("durationMs"),
        QStringLiteral("errorCode"),
        QStringLiteral("stage"),
        QStringLiteral("step"),
        QStringLiteral("tab"),
        QStringLiteral("permission"),
        QStringLiteral("permissionGranted"),
        QStringLiteral("reason"),
        QStringLiteral("result"),
        QStringLiteral("inputTransport"),
        QStringLiteral("sampleRate"),
        QStringLiteral("channelCount"),
        QStringLiteral("deviceSelection"),
        QStringLiteral("maxPeakDb"),
        QStringLiteral("restartCount"),
    };
    return keys;
}

// These keys are all lower case, unlike the allowed ones, so a key must be lower-cased before it
// is looked up: "selectedText" matches only as "selectedtext". Whole keys are compared, not parts,
// which is why "targettext" is blocked while "textLengthBucket" and "targetLanguage" are not. A
// new entry must be written in lower case to match under that rule.
const QSet<QString>& analyticsBlockedPropertyKeys() {
    static const QSet<QString> keys{
        QStringLiteral("text"),
        QStringLiteral("selectedtext"),
        QStringLiteral("sourcetext"),
        QStringLiteral("targettext"),
        QStringLiteral("rewrittentext"),
        QStringLiteral("translatedtext"),
        QStringLiteral("contextbefore"),
        QStringLiteral("contextafter"),
        QStringLiteral("clipboard"),
        QStringLiteral("prompt"),
        QStringLiteral("email"),
        QStringLiteral("phone"),
        QStringLiteral("displayname"),
        QStringLiteral("avatarurl"),
        QStringLiteral("windowtitle"),
        QStringLiteral("externalappname"),
        QStringLiteral("bundleidentifier"),
    };
    return keys;
}

} // namespace quorvane
