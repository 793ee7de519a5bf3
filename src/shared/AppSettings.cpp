/*
 * One static table ties each published member to its stored key, its reading rule and its place in
 * the reload; loading, writing back and reloading are loops over it. The constructor judges
 * whether the installation is new, loads the values, stores what was migrated, and only then
 * subscribes the write-back. After that a changed member is stored and a changed database is read
 * into the members, until neither differs. Unit-test mode makes neither link. The remembered
 * slider positions and target language live in the database alone, outside the table.
 */
#include "shared/AppSettings.h"

#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "shared/ApplicationRuntimeMode.h"
#include "shared/SettingsNormalisation.h"
#include "shared/StoredKeys.h"
#include "shared/UserNotices.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace quorvane {

// ---------------------------------------------------------------------------------------------
// Enumerations

QString rawValue(HapticFeedbackStyle style) {
    switch (style) {
    case HapticFeedbackStyle::light:
        return QStringLiteral("light");
    case HapticFeedbackStyle::medium:
        return QStringLiteral("medium");
    case HapticFeedbackStyle::heavy:
        return QStringLiteral("heavy");
    case HapticFeedbackStyle::rigid:
        return QStringLiteral("rigid");
    case HapticFeedbackStyle::soft:
        return QStringLiteral("soft");
    }
    // Reached only by a value outside the enumeration; it gives the same style that read() falls
    // back to.
    return QStringLiteral("heavy");
}

// Searches by way of rawValue(), so the texts are written in one place. A new style has to join
// this list too, or its stored text would read back as heavy.
std::optional<HapticFeedbackStyle> hapticFeedbackStyleFromRawValue(const QString& raw) {
    for (auto style : {HapticFeedbackStyle::light, HapticFeedbackStyle::medium, HapticFeedbackStyle::heavy,
                       HapticFeedbackStyle::rigid, HapticFeedbackStyle::soft}) {
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

QString rawValue(VoiceInputServiceState state) {
    switch (state) {
    case VoiceInputServiceState::off:
        return QStringLiteral("off");
    case VoiceInputServiceState::preparing:
        return QStringLiteral("preparing");
    case VoiceInputServiceState::ready:
        return QStringLiteral("ready");
    case VoiceInputServiceState::recording:
        return QStringLiteral("recording");
    case VoiceInputServiceState::processing:
        return QStringLiteral("processing");
    case VoiceInputServiceState::permissionDenied:
        return QStringLiteral("permissionDenied");
    case VoiceInputServiceState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("off");
}

// The match is exact. "standby" is not among these texts and gives none here; read() handles it
// before calling this. A state missing from the list would be stored by rawValue() but come back
// as off.
std::optional<VoiceInputServiceState> voiceInputServiceStateFromRawValue(const QString& raw) {
    for (auto state :
         {VoiceInputServiceState::off, VoiceInputServiceState::preparing, VoiceInputServiceState::ready,
          VoiceInputServiceState::recording, VoiceInputServiceState::processing,
          VoiceInputServiceState::permissionDenied, VoiceInputServiceState::failed}) {
        if (rawValue(state) == raw) {
            return state;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The table of values: it drives the load, the write-back, the reload and the reset.

namespace {

// Deliberately absent from resettableSettingsKeys(): it outlives a reset, so the next start after
// one is not judged to be a fresh installation.
const QString installationMarkerKey = QStringLiteral("app_installation_marker");
const QString chinaDataConsentKey = StoredKeys::chinaDataConsent;
const QString lastTargetLanguageKey = QStringLiteral("composer_lastConfig_targetLanguageID");
// Not read in this file. It is removed together with the newer key when remembering is switched
// off, so no old choice stays behind.
const QString olderLastTargetLanguageKey = QStringLiteral("translate_lastConfig_languageID");
const QString legacyFullTextCacheKey = QStringLiteral("keyboard_fullText_cacheSnapshot");
const QString favoritesKey = QStringLiteral("translate_favoriteLanguageIDs");
const QString rememberKey = QStringLiteral("rewrite_rememberLastConfig");

// The rule decides both how a stored value is read and which type read() returns. That type has to
// be the one the member publishes, because assignIfChanged() takes it out of the variant by type.
enum class Rule {
    text,          // stringForKey, absent gives the default
    flag,          // boolForKey
    loggedInFlag,  // boolForKey, and the consent flag where the edition needs it
    flagObject,    // a boolean object, else the default
    integerObject, // an integral number, else the default
    hapticLevel,   // integerObject clamped to 1...5
    realObject,    // any number, else the default
    hapticStyle,   // a raw value, else heavy
    voiceState,    // a raw value or "standby" (ready), else off
    sliderOrder,
    hiddenSliders,
    speechCode,
    favorites,
};

} // namespace

// One row per published member. Adding a setting means a row here and its key in
// resettableSettingsKeys(); the load, the write-back and the change signal then pick it up from
// the table.
struct AppSettings::Setting {
    const char* name;
    Member member;
    QString key;
    Rule rule;
    // Used by the text and object rules. The flag, haptic style, voice state, list and speech code
    // rules find their own default, so changing this value for them does not change what a load
    // gives.
    Value fallback;
    // The step of the reload that reads it, and its place within the step (the reload runs in
    // this order, which groups the values by the subsystem that writes them).
    int reloadStep;
    // Compared after the step, so 7,6 comes before 7,7 and both come before 8,0. Rows may stand in
    // the table in another order.
    int reloadPlace;
    // Read only at construction when the key itself holds no string.
    QString olderKey = {};
};

const std::vector<AppSettings::Setting>& AppSettings::settings() {
    using S = AppSettings;
    // Each fallback must have the exact type its rule extracts: qint64(3), not 3, for an integer,
    // and 0.0, not 0, for a real number. The vector never changes after this first call, so
    // pointers to its rows stay valid.
    static const std::vector<Setting> table = {
        {"selectedBasicModelId", &S::selectedBasicModelId, "pro_selectedBasicModelId", Rule::text, QString(),
         1, 0, "pro_selectedRewriteModelId"},
        {"selectedAdvancedModelId", &S::selectedAdvancedModelId, "pro_selectedAdvancedModelId", Rule::text,
         QString(), 1, 1, "pro_selectedTranslateModelId"},
        {"isAdvancedModelEnabled", &S::isAdvancedModelEnabled, "pro_isAdvancedModelEnabled", Rule::flag,
         false, 1, 2},
        {"basicModelReasoningEnabled", &S::basicModelReasoningEnabled, "pro_basicModelReasoningEnabled",
         Rule::flag, false, 1, 3},
        {"advancedModelReasoningEnabled", &S::advancedModelReasoningEnabled,
         "pro_advancedModelReasoningEnabled", Rule::flag, false, 1, 4},
        {"hasCompletedWelcome", &S::hasCompletedWelcome, "onboarding_hasCompletedWelcome", Rule::flag, false,
         2, 0},
        {"hasCompletedTutorial", &S::hasCompletedTutorial, "onboarding_hasCompletedTutorial", Rule::flag,
         false, 2, 1},
        {"isLoggedIn", &S::isLoggedIn, "onboarding_isLoggedIn", Rule::loggedInFlag, false, 2, 2},
        {"selectedLanguage", &S::selectedLanguage, "SelectedLanguage", Rule::text, QStringLiteral("zh-Hans"),
         3, 0},
        {"isHapticFeedbackEnabled", &S::isHapticFeedbackEnabled, "isHapticFeedbackEnabled", Rule::flagObject,
         true, 3, 1},
        {"hapticFeedbackLevel", &S::hapticFeedbackLevel, "hapticFeedbackLevel", Rule::hapticLevel, qint64(3),
         3, 2},
        {"hapticFeedbackStyle", &S::hapticFeedbackStyle, "hapticFeedbackStyle", Rule::hapticStyle,
         HapticFeedbackStyle::heavy, 3, 3},
        {"rewriteSliderOrder", &S::rewriteSliderOrder, "rewriteSliderOrder", Rule::sliderOrder, QStringList(),
         4, 0},
        {"hiddenRewriteSliderIDs", &S::hiddenRewriteSliderIDs, "hiddenRewriteSliderIDs", Rule::hiddenSliders,
         QStringList(), 4, 1},
        {"rememberLastRewriteConfig", &S::rememberLastRewriteConfig, rememberKey, Rule::flagObject, true, 4,
         2},
        {"speechInputLanguageCode", &S::speechInputLanguageCode, "speech_inputLanguageCode", Rule::speechCode,
         QStringLiteral("auto"), 5, 0},
        {"favoriteTranslateLanguageIDs", &S::favoriteTranslateLanguageIDs, favoritesKey, Rule::favorites,
         QStringList(), 5, 1},
        {"voiceInputServiceState", &S::voiceInputServiceState, "voice_input_microphoneState",
         Rule::voiceState, VoiceInputServiceState::off, 6, 0},
        {"voiceInputAudioLevel", &S::voiceInputAudioLevel, "voice_input_audioLevel", Rule::realObject, 0.0, 6,
         1},
        {"voiceInputLastHeartbeat", &S::voiceInputLastHeartbeat, "voice_input_lastHeartbeat",
         Rule::realObject, 0.0, 6, 2},
        {"voiceInputRequestSeq", &S::voiceInputRequestSeq, "voice_input_requestSeq", Rule::integerObject,
         qint64(0), 7, 0},
        {"voiceInputHandledRequestSeq", &S::voiceInputHandledRequestSeq, "voice_input_handledRequestSeq",
         Rule::integerObject, qint64(0), 7, 1},
        {"voiceInputActiveRequestSeq", &S::voiceInputActiveRequestSeq, "voice_input_activeRequestSeq",
         Rule::integerObject, qint64(0), 7, 2},
        {"voiceInputStopRequestSeq", &S::voiceInputStopRequestSeq, "voice_input_stopRequestSeq",
         Rule::integerObject, qint64(0), 7, 3},
        {"voiceInputResultRequestSeq", &S::voiceInputResultRequestSeq, "voice_input_resultRequestSeq",
         Rule::integerObject, qint64(0), 7, 7},
        {"voiceInputResultText", &S::voiceInputResultText, "voice_input_resultText", Rule::text, QString(), 8,
         0},
        {"voiceInputErrorRequestSeq", &S::voiceInputErrorRequestSeq, "voice_input_errorRequestSeq",
         Rule::integerObject, qint64(0), 8, 1},
        {"voiceInputErrorMessage", &S::voiceInputErrorMessage, "voice_input_errorMessage", Rule::text,
         QString(), 8, 2},
        {"voiceInputPendingHandoffSeq", &S::voiceInputPendingHandoffSeq, "voice_input_pendingHandoffSeq",
         Rule::integerObject, qint64(0), 7, 4},
        {"voiceInputConsumedHandoffSeq", &S::voiceInputConsumedHandoffSeq, "voice_input_consumedHandoffSeq",
         Rule::integerObject, qint64(0), 7, 5},
        {"voiceInputPendingHandoffCreatedAt", &S::voiceInputPendingHandoffCreatedAt,
         "voice_input_pendingHandoffCreatedAt", Rule::realObject, 0.0, 7, 6},
        {"isMainAppInForeground", &S::isMainAppInForeground, "state_isMainAppInForeground", Rule::flag, false,
         9, 0},
        {"interactiveTutorialIsActive", &S::interactiveTutorialIsActive,
         "onboarding_interactiveTutorial_isActive", Rule::flag, false, 10, 0},
        {"interactiveTutorialVoiceInputIsEnabled", &S::interactiveTutorialVoiceInputIsEnabled,
         "onboarding_interactiveTutorial_voiceInputIsEnabled", Rule::flag, false, 10, 1},
        {"interactiveTutorialTask1Completed", &S::interactiveTutorialTask1Completed,
         "onboarding_interactiveTutorial_task1Completed", Rule::flag, false, 10, 2},
        {"interactiveTutorialTask2Completed", &S::interactiveTutorialTask2Completed,
         "onboarding_interactiveTutorial_task2Completed", Rule::flag, false, 10, 3},
        {"interactiveTutorialTask3Completed", &S::interactiveTutorialTask3Completed,
         "onboarding_interactiveTutorial_task3Completed", Rule::flag, false, 10, 4},
        {"interactiveTutorialTask4Completed", &S::interactiveTutorialTask4Completed,
         "onboarding_interactiveTutorial_task4Completed", Rule::flag, false, 10, 5},
        {"tutorialCurrentRewriteToneIndex", &S::tutorialCurrentRewriteToneIndex,
         "tutorial_keyboard_currentRewriteToneIndex", Rule::integerObject, qint64(2), 10, 6},
        {"tutorialCurrentRewriteLengthIndex", &S::tutorialCurrentRewriteLengthIndex,
         "tutorial_keyboard_currentRewriteLengthIndex", Rule::integerObject, qint64(2), 10, 7},
        {"tutorialCurrentRewriteEmojiIndex", &S::tutorialCurrentRewriteEmojiIndex,
         "tutorial_keyboard_currentRewriteEmojiIndex", Rule::integerObject, qint64(0), 10, 8},
        {"tutorialCurrentRewriteStructuredIndex", &S::tutorialCurrentRewriteStructuredIndex,
         "tutorial_keyboard_currentRewriteStructuredIndex", Rule::integerObject, qint64(1), 11, 0},
        {"tutorialCurrentTranslateLanguageId", &S::tutorialCurrentTranslateLanguageId,
         "tutorial_keyboard_currentTranslateLanguageId", Rule::text, QString(), 10, 9},
        {"tutorialTranslatePanelActivatedSeq", &S::tutorialTranslatePanelActivatedSeq,
         "tutorial_keyboard_translatePanelActivatedSeq", Rule::integerObject, qint64(0), 10, 10},
        {"tutorialConfigurationResetSeq", &S::tutorialConfigurationResetSeq,
         "tutorial_keyboard_configurationResetSeq", Rule::integerObject, qint64(0), 11, 3},
        {"tutorialQuorvKeyboardActivatedSeq", &S::tutorialQuorvKeyboardActivatedSeq,
         "tutorial_keyboard_quorvKeyboardActivatedSeq", Rule::integerObject, qint64(0), 10, 11},
        {"tutorialVoiceInputStartedSeq", &S::tutorialVoiceInputStartedSeq,
         "tutorial_keyboard_voiceInputStartedSeq", Rule::integerObject, qint64(0), 11, 1},
        {"tutorialVoiceInputStoppedSeq", &S::tutorialVoiceInputStoppedSeq,
         "tutorial_keyboard_voiceInputStoppedSeq", Rule::integerObject, qint64(0), 11, 2},
        {"tutorialIsQuorvKeyboardInForeground", &S::tutorialIsQuorvKeyboardInForeground,
         "tutorial_keyboard_isQuorvKeyboardInForeground", Rule::flag, false, 12, 0},
        {"tutorialLastActionSeq", &S::tutorialLastActionSeq, "tutorial_keyboard_lastActionSeq",
         Rule::integerObject, qint64(0), 12, 7},
        {"tutorialLastActionKind", &S::tutorialLastActionKind, "tutorial_keyboard_lastActionKind", Rule::text,
         QString(), 12, 1},
        {"tutorialLastActionSucceeded", &S::tutorialLastActionSucceeded,
         "tutorial_keyboard_lastActionSucceeded", Rule::flag, false, 12, 2},
        {"tutorialLastActionUsedSelection", &S::tutorialLastActionUsedSelection,
         "tutorial_keyboard_lastActionUsedSelection", Rule::flag, false, 12, 3},
        {"tutorialLastActionToneIndex", &S::tutorialLastActionToneIndex,
         "tutorial_keyboard_lastActionToneIndex", Rule::integerObject, qint64(0), 12, 4},
        {"tutorialLastActionLengthIndex", &S::tutorialLastActionLengthIndex,
         "tutorial_keyboard_lastActionLengthIndex", Rule::integerObject, qint64(0), 12, 5},
        {"tutorialLastActionEmojiIndex", &S::tutorialLastActionEmojiIndex,
         "tutorial_keyboard_lastActionEmojiIndex", Rule::integerObject, qint64(0), 12, 6},
        {"tutorialLastActionStructuredIndex", &S::tutorialLastActionStructuredIndex,
         "tutorial_keyboard_lastActionStructuredIndex", Rule::integerObject, qint64(0), 11, 4},
    };
    return table;
}

// Sorts pointers to the rows once, on the first call. The construction loop uses the table's own
// order; the reload uses this one.
const std::vector<const AppSettings::Setting*>& AppSettings::settingsInReloadOrder() {
    static const std::vector<const Setting*> ordered = [] {
        std::vector<const Setting*> list;
        for (const Setting& setting : settings()) {
            list.push_back(&setting);
        }
        // tutorialLastActionSeq, for instance, has place 12,7, after the action's kind, flags and
        // indexes at 12,1 to 12,6 and 11,4. When a reload assigns the number, the values that
        // describe the action are already in place.
        std::stable_sort(list.begin(), list.end(), [](const Setting* a, const Setting* b) {
            return std::pair(a->reloadStep, a->reloadPlace) < std::pair(b->reloadStep, b->reloadPlace);
        });
        return list;
    }();
    return ordered;
}

// These positions have no published member, so removing them changes nothing in memory. They are
// cleared when remembering is switched off and by a full reset.
const QStringList& AppSettings::rememberedRewriteConfigKeys() {
    static const QStringList keys = {
        "rewrite_lastConfig_lengthIndex", "rewrite_lastConfig_professionalismIndex",
        "rewrite_lastConfig_toneIndex",   "rewrite_lastConfig_emotionIndex",
        "rewrite_lastConfig_emojiIndex",  "rewrite_lastConfig_structuredIndex"};
    return keys;
}

// Has to contain the key of every row of settings(); a key left out would keep its old value
// through a reset. It also names keys that have no row, such as the older model ids and the older
// language lists, since a later load would otherwise take values from them again.
const QStringList& AppSettings::resettableSettingsKeys() {
    static const QStringList keys = {
        "onboarding_hasCompletedWelcome",
        "onboarding_hasCompletedTutorial",
        "onboarding_hasCompletedAdvancedModeGuide",
        "onboarding_isLoggedIn",
        "onboarding_chinaDataConsent",
        "pro_selectedRewriteModelId",
        "pro_selectedTranslateModelId",
        "pro_selectedBasicModelId",
        "pro_selectedAdvancedModelId",
        "pro_isAdvancedModelEnabled",
        "pro_basicModelReasoningEnabled",
        "pro_advancedModelReasoningEnabled",
        "isFirstLaunch",
        "AppVersion",
        "SelectedLanguage",
        "isHapticFeedbackEnabled",
        "hapticFeedbackLevel",
        "hapticFeedbackStyle",
        "translateLanguageOrder",
        "hiddenTranslateLanguageIDs",
        "rewriteSliderOrder",
        "hiddenRewriteSliderIDs",
        "rewrite_rememberLastConfig",
        "translate_lastConfig_languageID",
        "speech_inputLanguageCode",
        "translate_favoriteLanguageIDs",
        "composer_lastConfig_targetLanguageID",
        "voice_input_microphoneState",
        "voice_input_audioLevel",
        "voice_input_lastHeartbeat",
        "voice_input_requestSeq",
        "voice_input_handledRequestSeq",
        "voice_input_activeRequestSeq",
        "voice_input_stopRequestSeq",
        "voice_input_detachedRequestSeq",
        "voice_input_resultRequestSeq",
        "voice_input_resultText",
        "voice_input_errorRequestSeq",
        "voice_input_errorMessage",
        "voice_input_pendingHandoffSeq",
        "voice_input_consumedHandoffSeq",
        "voice_input_pendingHandoffCreatedAt",
        "keyboard_fullText_cacheSnapshot",
        "voice_input_realtimeHandoff",
        "state_isMainAppInForeground",
        "onboarding_interactiveTutorial_isActive",
        "onboarding_interactiveTutorial_voiceInputIsEnabled",
        "onboarding_interactiveTutorial_task1Completed",
        "onboarding_interactiveTutorial_task2Completed",
        "onboarding_interactiveTutorial_task3Completed",
        "onboarding_interactiveTutorial_task4Completed",
        "tutorial_keyboard_currentRewriteToneIndex",
        "tutorial_keyboard_currentRewriteLengthIndex",
        "tutorial_keyboard_currentRewriteEmojiIndex",
        "tutorial_keyboard_currentRewriteStructuredIndex",
        "tutorial_keyboard_currentTranslateLanguageId",
        "tutorial_keyboard_translatePanelActivatedSeq",
        "tutorial_keyboard_configurationResetSeq",
        "tutorial_keyboard_quorvKeyboardActivatedSeq",
        "tutorial_keyboard_voiceInputStartedSeq",
        "tutorial_keyboard_voiceInputStoppedSeq",
        "tutorial_keyboard_isQuorvKeyboardInForeground",
        "tutorial_keyboard_lastActionSeq",
        "tutorial_keyboard_lastActionKind",
        "tutorial_keyboard_lastActionSucceeded",
        "tutorial_keyboard_lastActionUsedSelection",
        "tutorial_keyboard_lastActionToneIndex",
        "tutorial_keyboard_lastActionLengthIndex",
        "tutorial_keyboard_lastActionEmojiIndex",
        "tutorial_keyboard_lastActionStructuredIndex",
    };
    return keys;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing one value

AppSettings::Value AppSettings::read(const Setting& setting, bool atConstruction) const {
    // Reads without writing. A value that is clamped, normalised or replaced by a default differs
    // from the stored one until the write-back or the constructor stores it.
    const DefaultsDatabase& db = *m_userDefaults;
    const QString& key = setting.key;
    switch (setting.rule) {
    case Rule::text: {
        // A string under the current key wins, and the older key is then not looked at.
        if (auto text = db.string(key)) {
            return *text;
        }
        // Limited to construction: after a reset or a removal by another writer, a reload has to
        // give the default and not bring an older value back.
        if (atConstruction && !setting.olderKey.isEmpty()) {
            if (auto older = db.string(setting.olderKey)) {
                return *older;
            }
        }
        return setting.fallback;
    }
    case Rule::flag:
        return db.boolValue(key);
    case Rule::loggedInFlag:
        // Where consent is required, a stored sign-in without it reads as signed out. If a reload
        // turns the member from true to false this way, the write-back stores false as well, and
        // consent given later does not restore the sign-in. At construction the stored true is
        // left as it is.
        return db.boolValue(key) && (!m_requiresChinaDataConsent || db.boolValue(chinaDataConsentKey));
    case Rule::flagObject:
        // Unlike a plain flag, this one can default to true: a missing value or one that is not a
        // boolean gives the row's fallback.
        return DefaultsDatabase::asBool(db.object(key)).value_or(std::get<bool>(setting.fallback));
    case Rule::integerObject:
        return DefaultsDatabase::asInteger(db.object(key)).value_or(std::get<qint64>(setting.fallback));
    case Rule::hapticLevel: {
        const qint64 level =
            DefaultsDatabase::asInteger(db.object(key)).value_or(std::get<qint64>(setting.fallback));
        // A stored 9 becomes 5, a stored 0 becomes 1, and a missing or non-integral value starts
        // from the fallback 3.
        return std::clamp<qint64>(level, 1, 5);
    }
    case Rule::realObject:
        return DefaultsDatabase::asDouble(db.object(key)).value_or(std::get<double>(setting.fallback));
    case Rule::hapticStyle: {
        const auto text = db.string(key);
        return (text ? hapticFeedbackStyleFromRawValue(*text) : std::nullopt)
            .value_or(HapticFeedbackStyle::heavy);
    }
    case Rule::voiceState: {
        const auto text = db.string(key);
        if (!text) {
            return VoiceInputServiceState::off;
        }
        // A stored text that rawValue() does not produce. It needs its own test because the lookup
        // below would turn it into off.
        if (*text == QLatin1String("standby")) {
            return VoiceInputServiceState::ready;
        }
        return voiceInputServiceStateFromRawValue(*text).value_or(VoiceInputServiceState::off);
    }
    case Rule::sliderOrder:
        // Both slider rules are given the full list of known ids, against which the stored list is
        // normalised; an absent list is passed on as none.
        return normaliseSliderOrder(db.stringList(key), allRewriteSliderIDs());
    case Rule::hiddenSliders:
        return normaliseHiddenSliderIDs(db.stringList(key), allRewriteSliderIDs());
    case Rule::speechCode:
        return normaliseSpeechInputLanguageCode(db.string(key));
    case Rule::favorites:
        return loadFavoriteTranslateLanguageIDs(db);
    }
    return setting.fallback;
}

// Resolves the member pointer and takes the value as that member's type. A rule that returned
// another type would make std::get throw. The result tells whether the member really changed,
// which the reload uses to decide on further work.
bool AppSettings::assignIfChanged(const Setting& setting, const Value& value) {
    return std::visit(
        [this, &value](auto member) -> bool {
            auto& published = this->*member;
            using T = std::decay_t<decltype(published.get())>;
            return published.setIfChanged(std::get<T>(value));
        },
        setting.member);
}

// The JSON value that the database keeps for a member. Lists become arrays and the two
// enumerations their raw text, the form that read() expects back; strings, booleans and numbers go
// in directly.
QJsonValue AppSettings::storedForm(const Value& value) {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QStringList>) {
                return QJsonArray::fromStringList(v);
            } else if constexpr (std::is_same_v<T, HapticFeedbackStyle> ||
                                 std::is_same_v<T, VoiceInputServiceState>) {
                // A scoped enumeration does not convert to QJsonValue by itself. A further
                // enumeration among the published types would need to be named in this branch.
                return rawValue(v);
            } else {
                return QJsonValue(v);
            }
        },
        value);
}

// ---------------------------------------------------------------------------------------------
// Creation

QString AppSettings::appGroupIdentifier() {
    // Looked up once and kept for the life of the process.
    static const QString group =
        BundleInfo::value(QStringLiteral("QuorvaneAppGroup")).value_or(QStringLiteral("group.quorvane"));
    return group;
}

QString AppSettings::unitTestSuiteName() {
    // The process id keeps test processes that run at the same time in separate databases.
    return QStringLiteral("Quorvane.MacUnitTests.") + QString::number(::getpid());
}

// The database is dereferenced without a check, so it must not be null. The order of the steps
// below matters: the consent rule before the load, the migrated values before the subscriptions,
// and the subscriptions last.
AppSettings::AppSettings(std::shared_ptr<DefaultsDatabase> userDefaults, UserNotices& notices,
                         bool isUnitTestMode, std::optional<QString> bundleIdentifier)
    : m_userDefaults(std::move(userDefaults)), m_notices(notices), m_isUnitTestMode(isUnitTestMode) {
    // Stops the process before anything is read or written, so a test run cannot alter the user's
    // real settings. It asks the runtime mode of the process, not the isUnitTestMode argument.
    if (currentApplicationRuntimeMode() == ApplicationRuntimeMode::unitTest &&
        m_userDefaults->suiteName() == DefaultsDatabase::standardSuiteName()) {
        qFatal("AppSettings: the unit-test mode must not use the standard defaults database");
    }
    // Needed before the load, because the rule for isLoggedIn reads it. Without a bundle
    // identifier, consent is not required.
    m_requiresChinaDataConsent =
        bundleIdentifier && (*bundleIdentifier == QLatin1String("cn.velquist.quorvane") ||
                             *bundleIdentifier == QLatin1String("cn.velquist.quorvane.Keyboard"));
    detectFreshInstall();

    // The members have no subscribers from this class yet, so loading a value neither stores it
    // again nor announces it.
    for (const Setting& setting : settings()) {
        assignIfChanged(setting, read(setting, true));
    }
    // The load may have normalised the list or built it from the older lists or the defaults. It
    // is stored here since no write-back exists yet; once it is stored, later starts no longer
    // consult the older lists.
    const auto storedFavorites = m_userDefaults->stringList(favoritesKey);
    if (!storedFavorites || *storedFavorites != favoriteTranslateLanguageIDs.get()) {
        m_userDefaults->setStringList(favoriteTranslateLanguageIDs.get(), favoritesKey);
    }

    registerFirstLaunchDefaults();
    persistMigratedModelIds();

    for (const Setting& setting : settings()) {
        std::visit(
            [this](auto member) {
                // Emits once for each member that changes, without saying which, so a reload that
                // alters three values gives three signals. Subscribing after the load keeps the
                // initial values from being announced.
                m_changeRelays.push_back(
                    (this->*member)
                        .subscribe([this](const auto&) { Q_EMIT valuesChanged(); },
                                   std::remove_reference_t<decltype(this->*member)>::Delivery::ChangesOnly));
            },
            setting.member);
    }
    // In unit-test mode, setting a member stays in memory and a change in the database is not
    // picked up unless reloadFromDefaults() is called. The operations that write to the database
    // directly still do so.
    if (!m_isUnitTestMode) {
        bindPersistence();
        // One queued reload per change notice, whichever thread changed the database.
        connect(m_userDefaults.get(), &DefaultsDatabase::changed, this, &AppSettings::reloadFromDefaults,
                Qt::QueuedConnection);
    }
}

AppSettings::~AppSettings() = default;

void AppSettings::detectFreshInstall() {
    // Settings that could not be read are lost, but the rest of an installation is not: its
    // sign-in and history stay. Kept aside, the file is told of by the session, which knows what
    // was kept; left in place, it is told of here, since no setting of this run is saved.
    if (const auto unreadable = m_userDefaults->unreadableFileAtOpen()) {
        m_isFreshInstall = false;
        // Returns without a marker, as this run does not save its settings.
        if (!unreadable->keptAt) {
            m_notices.post(
                settingsUnsavedNoticeKey,
                Localization::format(QStringLiteral("notice.settings_left_in_place"), {unreadable->path}));
            return;
        }
        // The database now in use has lost the earlier signs of use. The marker stands in for
        // them, so that the next start does not take this for a fresh installation.
        m_userDefaults->setString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                  installationMarkerKey);
        m_userDefaults->synchronize();
        return;
    }
    if (m_userDefaults->string(installationMarkerKey)) {
        m_isFreshInstall = false;
        return;
    }
    const QStringList earlierSigns = {"onboarding_hasCompletedWelcome", "onboarding_hasCompletedTutorial",
                                      "onboarding_isLoggedIn", "AppVersion", "SelectedLanguage"};
    // Without a marker, one earlier sign is enough: a database that holds just "AppVersion"
    // belongs to an existing installation, and one with none of the five keys to a fresh one. The
    // presence of the key counts, not its value.
    m_isFreshInstall = std::none_of(earlierSigns.begin(), earlierSigns.end(),
                                    [this](const QString& key) { return m_userDefaults->contains(key); });
    // Written in both cases, so the answer "fresh" is given for one start only. Synchronized at
    // once, because a marker lost at exit would let the next start answer "fresh" again.
    m_userDefaults->setString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                              installationMarkerKey);
    m_userDefaults->synchronize();
}

// Fills in missing keys and leaves a stored false alone. A reset removes both keys, and the next
// construction puts back whichever is still missing.
void AppSettings::registerFirstLaunchDefaults() {
    for (const QString& key : {QStringLiteral("isFirstLaunch"), rememberKey}) {
        if (!m_userDefaults->contains(key)) {
            m_userDefaults->setBool(true, key);
        }
    }
}

// Copies a model id found under its older key to the current one. Without this the id would last
// only until the first reload, which ignores older keys and would set the member back to empty.
void AppSettings::persistMigratedModelIds() {
    const std::pair<QString, const Published<QString>*> models[] = {
        {QStringLiteral("pro_selectedBasicModelId"), &selectedBasicModelId},
        {QStringLiteral("pro_selectedAdvancedModelId"), &selectedAdvancedModelId},
    };
    for (const auto& [key, value] : models) {
        // An empty member means that neither key gave an id, so nothing is stored and the key
        // stays absent.
        if (!m_userDefaults->string(key) && !value->get().isEmpty()) {
            m_userDefaults->setString(value->get(), key);
        }
    }
}

void AppSettings::bindPersistence() {
    // Turns null when this object is destroyed, so a handler called after that returns without
    // touching it.
    QPointer<AppSettings> weakSelf(this);
    for (const Setting& setting : settings()) {
        const QString key = setting.key;
        std::visit(
            [&](auto member) {
                auto& published = this->*member;
                using P = std::remove_reference_t<decltype(published)>;
                m_cancellables.push_back(published.subscribe(
                    [weakSelf, key](const auto& value) {
                        if (!weakSelf) {
                            return;
                        }
                        // The type test is made at compile time because this handler is
                        // instantiated for each member type and the call below takes a bool. The
                        // key then picks out the one boolean whose change has to clear other
                        // stored values too.
                        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>) {
                            if (key == rememberKey) {
                                weakSelf->persistRememberLastRewriteConfig(value);
                                return;
                            }
                        }
                        weakSelf->persistIfChanged(storedForm(Value(value)), key);
                    },
                    P::Delivery::ChangesOnly));
            },
            setting.member);
    }
}

// The end of the write-back for the members other than rememberLastRewriteConfig. Comparing first
// keeps a reload from storing the very values it has just read.
void AppSettings::persistIfChanged(const QJsonValue& value, const QString& key) {
    assertMainThread("AppSettings: published values are set on the main thread");
    const QJsonValue stored = m_userDefaults->object(key);
    // An absent key does not count as equal, so even a default value is then written. A stored
    // haptic level of 9 shows the other case: a reload takes the member from 3 to 5, 5 differs
    // from 9, and 5 is stored.
    if (!stored.isUndefined() && DefaultsDatabase::objectsEqual(stored, value)) {
        return;
    }
    m_userDefaults->setObject(value, key);
    m_userDefaults->synchronize();
}

// Switching off forgets what was remembered as well as storing the choice: the slider positions
// and both target-language keys are removed. Switching on again starts with nothing remembered.
void AppSettings::persistRememberLastRewriteConfig(bool value) {
    m_userDefaults->setBool(value, rememberKey);
    if (!value) {
        clearLastRewriteConfig();
        m_userDefaults->removeObjects({olderLastTargetLanguageKey, lastTargetLanguageKey});
    }
    m_userDefaults->synchronize();
}

// ---------------------------------------------------------------------------------------------
// Reload and reset

void AppSettings::reloadFromDefaults() {
    assertMainThread("AppSettings::reloadFromDefaults");
    // Each value is read just before it is assigned. Where the write-back is bound, a changed
    // member may be stored again while the loop is running; members that stay equal cause no
    // write.
    for (const Setting* setting : settingsInReloadOrder()) {
        const bool changed = assignIfChanged(*setting, read(*setting, false));
        // Another writer may have replaced the favorites, leaving the remembered target language
        // outside the list. It is checked only on a change, after the member holds the new list.
        if (changed && setting->rule == Rule::favorites) {
            pruneLastTranslateTargetLanguage();
        }
    }
}

void AppSettings::removeAllStoredSettings() {
    assertMainThread("AppSettings::removeAllStoredSettings");
    // One write for the whole list, synchronized: a reset lost at exit would bring the old
    // settings back at the next start.
    m_userDefaults->removeObjects(resettableSettingsKeys() + rememberedRewriteConfigKeys());
    m_userDefaults->synchronize();
    // With the keys gone, the members go back to their defaults. Those that change are stored
    // again as explicit defaults by the write-back, and the rest stay absent. The installation
    // marker is not affected.
    reloadFromDefaults();
}

// Checks first, so that calling it when nothing is stored causes no write.
void AppSettings::removeLegacyFullTextCacheSnapshot() {
    if (m_userDefaults->contains(legacyFullTextCacheKey)) {
        m_userDefaults->removeObject(legacyFullTextCacheKey);
        m_userDefaults->synchronize();
    }
}

// ---------------------------------------------------------------------------------------------
// Operations

std::vector<RewriteSliderDimension> AppSettings::rewriteSliderDimensionOrder() const {
    std::vector<RewriteSliderDimension> order;
    // Normalised again because code can set the member directly, without passing the rule used on
    // loading. An id that names no known dimension is skipped.
    for (const QString& id : normaliseSliderOrder(rewriteSliderOrder.get(), allRewriteSliderIDs())) {
        if (auto dimension = rewriteSliderDimensionFromRawValue(id)) {
            order.push_back(*dimension);
        }
    }
    return order;
}

// Filters the full order by the hidden ids and keeps the order of what remains.
std::vector<RewriteSliderDimension> AppSettings::visibleRewriteSliderDimensions() const {
    const std::vector<RewriteSliderDimension> order = rewriteSliderDimensionOrder();
    std::vector<RewriteSliderDimension> visible;
    for (RewriteSliderDimension dimension : order) {
        if (!hiddenRewriteSliderIDs.get().contains(rawValue(dimension))) {
            visible.push_back(dimension);
        }
    }
    // Hiding every slider would leave nothing to operate, so in that case all of them are shown;
    // the stored hidden list is not altered.
    return visible.empty() ? order : visible;
}

// Removes the slider positions only. The remembered target language is left to the caller, as
// persistRememberLastRewriteConfig() shows.
void AppSettings::clearLastRewriteConfig() {
    m_userDefaults->removeObjects(rememberedRewriteConfigKeys());
    m_userDefaults->synchronize();
}

// Does nothing while remembering is off, even for an empty argument. Otherwise a language replaces
// the stored id, and no language removes it.
void AppSettings::storeLastTranslateTargetLanguageID(const std::optional<TranslateLanguage>& language) {
    if (!rememberLastRewriteConfig.get()) {
        return;
    }
    if (language) {
        m_userDefaults->setString(language->id, lastTargetLanguageKey);
    } else {
        m_userDefaults->removeObject(lastTargetLanguageKey);
    }
    m_userDefaults->synchronize();
}

// Gives a language only if remembering is on, the stored id is known and the language is still a
// favorite. It does not remove an id that fails these tests; that is the work of
// pruneLastTranslateTargetLanguage().
std::optional<TranslateLanguage> AppSettings::lastTranslateTargetLanguage() const {
    if (!rememberLastRewriteConfig.get()) {
        return std::nullopt;
    }
    const auto stored = m_userDefaults->string(lastTargetLanguageKey);
    if (!stored) {
        return std::nullopt;
    }
    const auto language = TranslateLanguage::language(*stored);
    // Compares the id of the language found, not the stored text, which may be another form of it.
    if (!language || !favoriteTranslateLanguageIDs.get().contains(language->id)) {
        return std::nullopt;
    }
    return language;
}

// Keeps the remembered target language within the favorites. It has to run after the member holds
// the new list, because that is the list it checks.
void AppSettings::pruneLastTranslateTargetLanguage() {
    const auto stored = m_userDefaults->string(lastTargetLanguageKey);
    if (!stored) {
        return;
    }
    // The stored text is resolved before the comparison, so that another form of a favorite's id
    // is not removed by mistake. A text that cannot be resolved is compared as it stands.
    const QString id = TranslateLanguage::resolvedID(*stored).value_or(*stored);
    if (favoriteTranslateLanguageIDs.get().contains(id)) {
        return;
    }
    m_userDefaults->removeObject(lastTargetLanguageKey);
    m_userDefaults->synchronize();
}

// Follows the order of the favorites and skips ids without a known language, so the result can be
// shorter than the list. Its positions then do not match those that setFavoriteTranslateLanguage()
// takes.
std::vector<TranslateLanguage> AppSettings::favoriteTranslateLanguages() const {
    std::vector<TranslateLanguage> languages;
    for (const QString& id : favoriteTranslateLanguageIDs.get()) {
        if (auto language = TranslateLanguage::language(id)) {
            languages.push_back(*language);
        }
    }
    return languages;
}

// Puts a language at one position while keeping the length of the list. A position outside the
// list or an unknown id changes nothing.
void AppSettings::setFavoriteTranslateLanguage(int position, const QString& id) {
    assertMainThread("AppSettings::setFavoriteTranslateLanguage");
    QStringList favorites = favoriteTranslateLanguageIDs.get();
    if (position < 0 || position >= favorites.size()) {
        return;
    }
    const auto language = TranslateLanguage::language(id);
    if (!language) {
        return;
    }
    const qsizetype existing = favorites.indexOf(language->id);
    if (existing >= 0) {
        // A language already in the list trades places, so it does not appear twice: placing "c"
        // at position 0 of a, b, c gives c, b, a. Choosing the position it already has leaves the
        // list as it was.
        favorites.swapItemsAt(existing, position);
    } else {
        // The language that stood here drops out of the favorites, which is why the remembered
        // target is checked below.
        favorites[position] = language->id;
    }
    favoriteTranslateLanguageIDs.set(favorites);
    // Called here because a later reload finds the favorites unchanged and would skip the check.
    pruneLastTranslateTargetLanguage();
}

// Rebuilds a list of favorites from the two older settings: order en, ja, fr with ja hidden gives
// en, fr. Without a stored order the result is empty, whatever is hidden.
QStringList AppSettings::legacyFavoriteTranslateLanguageIDs(const DefaultsDatabase& database) {
    const QStringList order =
        database.stringList(QStringLiteral("translateLanguageOrder")).value_or(QStringList());
    const QStringList hidden =
        database.stringList(QStringLiteral("hiddenTranslateLanguageIDs")).value_or(QStringList());
    QStringList result;
    for (const QString& id : order) {
        if (!hidden.contains(id)) {
            result.append(id);
        }
    }
    return result;
}

// Chooses the source of the favorites and leaves the final list to the normaliser, which also
// receives the defaults for the system's locale.
QStringList AppSettings::loadFavoriteTranslateLanguageIDs(const DefaultsDatabase& database) {
    const auto stored = database.stringList(favoritesKey);
    // The older lists count only while no list is stored under the current key. A stored list,
    // even an empty one, rules them out, so they cannot bring back a language the user has since
    // replaced.
    const QStringList legacy = stored ? QStringList() : legacyFavoriteTranslateLanguageIDs(database);
    return normaliseFavoriteTranslateLanguageIDs(stored, legacy,
                                                 defaultTranslateLanguageIDs(QLocale::system().name()));
}

} // namespace quorvane
