#pragma once

#include "core/Published.h"
#include "platform/DefaultsDatabase.h"
#include "shared/RewriteConfig.h"
#include "shared/TranslateLanguage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quorvane {

class UserNotices;

enum class HapticFeedbackStyle { light, medium, heavy, rigid, soft };
QString rawValue(HapticFeedbackStyle style);
// Exactly one of the five raw values (case-sensitive).
std::optional<HapticFeedbackStyle> hapticFeedbackStyleFromRawValue(const QString& raw);

enum class VoiceInputServiceState { off, preparing, ready, recording, processing, permissionDenied, failed };
QString rawValue(VoiceInputServiceState state);
// Exactly one of the seven raw values (case-sensitive); the older "standby" is not accepted here.
std::optional<VoiceInputServiceState> voiceInputServiceStateFromRawValue(const QString& raw);

// The one settings store of the program. Main thread only. Each published value is persisted
// under its own key in `userDefaults()`; outside changes of the database come back in on the
// next turn of the main loop. Subsystems that keep keys of their own ("mac.*") read and write
// them through `userDefaults()`, so the unit-test isolation covers them too.
//
// Published values: read with `.get()`, write with `.set(v)` (a write that changes the value is
// stored and synchronized before `set` returns, outside the unit-test mode), observe with
// `.subscribe(handler)` (the current value first).
class AppSettings final : public QObject {
    Q_OBJECT
public:
    // Builds and loads a store. Outside unit-test mode it writes its changes back and follows
    // outside changes of `userDefaults`. In the unit-test runtime mode, handing in the standard
    // database stops the program. A settings file that could not be read is told on `notices`,
    // which outlives the store.
    AppSettings(std::shared_ptr<DefaultsDatabase> userDefaults, UserNotices& notices, bool isUnitTestMode,
                std::optional<QString> bundleIdentifier);
    ~AppSettings() override;

    // The application group: "QuorvaneAppGroup" of the information dictionary, else
    // "group.quorvane". Feeds only the credential access group.
    static QString appGroupIdentifier();
    static QString unitTestSuiteName();
    // The UserNotices keys of the settings file that could not be read: kept aside and started
    // anew (told by the session), or left in place with the settings of this run unsaved.
    static inline const QString settingsResetNoticeKey = QStringLiteral("settings-reset");
    static inline const QString settingsUnsavedNoticeKey = QStringLiteral("settings-unsaved");

    DefaultsDatabase& userDefaults() const { return *m_userDefaults; }
    std::shared_ptr<DefaultsDatabase> userDefaultsPointer() const { return m_userDefaults; }
    bool isUnitTestMode() const { return m_isUnitTestMode; }
    bool isFreshInstall() const { return m_isFreshInstall; }
    bool requiresChinaDataConsent() const { return m_requiresChinaDataConsent; }
    bool supportsTypingKeyboardSelection() const { return !m_requiresChinaDataConsent; }

    // --- Published values, in table order. ---
    Published<QString> selectedBasicModelId;
    Published<QString> selectedAdvancedModelId;
    Published<bool> isAdvancedModelEnabled;
    Published<bool> basicModelReasoningEnabled;
    Published<bool> advancedModelReasoningEnabled;
    Published<bool> hasCompletedWelcome;
    Published<bool> hasCompletedTutorial;
    Published<bool> isLoggedIn;
    Published<QString> selectedLanguage;
    Published<bool> isHapticFeedbackEnabled;
    Published<qint64> hapticFeedbackLevel;
    Published<HapticFeedbackStyle> hapticFeedbackStyle;
    Published<QStringList> rewriteSliderOrder;
    Published<QStringList> hiddenRewriteSliderIDs;
    Published<bool> rememberLastRewriteConfig;
    Published<QString> speechInputLanguageCode;
    Published<QStringList> favoriteTranslateLanguageIDs;
    Published<VoiceInputServiceState> voiceInputServiceState;
    Published<double> voiceInputAudioLevel;
    Published<double> voiceInputLastHeartbeat;
    Published<qint64> voiceInputRequestSeq;
    Published<qint64> voiceInputHandledRequestSeq;
    Published<qint64> voiceInputActiveRequestSeq;
    Published<qint64> voiceInputStopRequestSeq;
    Published<qint64> voiceInputResultRequestSeq;
    Published<QString> voiceInputResultText;
    Published<qint64> voiceInputErrorRequestSeq;
    Published<QString> voiceInputErrorMessage;
    Published<qint64> voiceInputPendingHandoffSeq;
    Published<qint64> voiceInputConsumedHandoffSeq;
    Published<double> voiceInputPendingHandoffCreatedAt;
    Published<bool> isMainAppInForeground;
    Published<bool> interactiveTutorialIsActive;
    Published<bool> interactiveTutorialVoiceInputIsEnabled;
    Published<bool> interactiveTutorialTask1Completed;
    Published<bool> interactiveTutorialTask2Completed;
    Published<bool> interactiveTutorialTask3Completed;
    Published<bool> interactiveTutorialTask4Completed;
    Published<qint64> tutorialCurrentRewriteToneIndex;
    Published<qint64> tutorialCurrentRewriteLengthIndex;
    Published<qint64> tutorialCurrentRewriteEmojiIndex;
    Published<qint64> tutorialCurrentRewriteStructuredIndex;
    Published<QString> tutorialCurrentTranslateLanguageId;
    Published<qint64> tutorialTranslatePanelActivatedSeq;
    Published<qint64> tutorialConfigurationResetSeq;
    Published<qint64> tutorialQuorvKeyboardActivatedSeq;
    Published<qint64> tutorialVoiceInputStartedSeq;
    Published<qint64> tutorialVoiceInputStoppedSeq;
    Published<bool> tutorialIsQuorvKeyboardInForeground;
    Published<qint64> tutorialLastActionSeq;
    Published<QString> tutorialLastActionKind;
    Published<bool> tutorialLastActionSucceeded;
    Published<bool> tutorialLastActionUsedSelection;
    Published<qint64> tutorialLastActionToneIndex;
    Published<qint64> tutorialLastActionLengthIndex;
    Published<qint64> tutorialLastActionEmojiIndex;
    Published<qint64> tutorialLastActionStructuredIndex;

    // --- Operations. ---
    // Re-reads every key and assigns the values that differ (main thread).
    void reloadFromDefaults();
    // Removes every settings key (the install marker and other subsystems' keys stay), writes
    // that to disk, then reloads.
    void removeAllStoredSettings();
    // Removes "keyboard_fullText_cacheSnapshot" when present.
    void removeLegacyFullTextCacheSnapshot();

    // The six dimensions in the user's order.
    std::vector<RewriteSliderDimension> rewriteSliderDimensionOrder() const;
    // The dimensions to show, in the user's order; all six when every one is hidden.
    std::vector<RewriteSliderDimension> visibleRewriteSliderDimensions() const;
    // Removes the remembered slider positions ("rewrite_lastConfig_*").
    void clearLastRewriteConfig();
    // Remembers (or, given none, forgets) the last translation target while
    // `rememberLastRewriteConfig` is on; does nothing while it is off.
    void storeLastTranslateTargetLanguageID(const std::optional<TranslateLanguage>& language);
    // The remembered target when the option is on and it is still a favourite.
    std::optional<TranslateLanguage> lastTranslateTargetLanguage() const;
    // Forgets a remembered target that is no longer a favourite.
    void pruneLastTranslateTargetLanguage();
    // The favourites as languages (ids that resolve to nothing are skipped).
    std::vector<TranslateLanguage> favoriteTranslateLanguages() const;
    // Puts `id` at `position` (swapping when it is already a favourite elsewhere). Out-of-range
    // positions and unknown ids are ignored.
    void setFavoriteTranslateLanguage(int position, const QString& id);

    // The favourites as loaded from `database`: the stored list (or the older lists), then the
    // languages suggested for the current locale; canonical ids, each once, five in all.
    static QStringList loadFavoriteTranslateLanguageIDs(const DefaultsDatabase& database);
    // "translateLanguageOrder" without the ids of "hiddenTranslateLanguageIDs".
    static QStringList legacyFavoriteTranslateLanguageIDs(const DefaultsDatabase& database);

    // The keys the reset removes, in order: the 70 settings keys, then the six remembered
    // slider keys.
    static const QStringList& resettableSettingsKeys();
    static const QStringList& rememberedRewriteConfigKeys();

Q_SIGNALS:
    // After any published value changed.
    void valuesChanged();

private:
    struct Setting;
    using Member =
        std::variant<Published<QString> AppSettings::*, Published<bool> AppSettings::*,
                     Published<qint64> AppSettings::*, Published<double> AppSettings::*,
                     Published<QStringList> AppSettings::*, Published<HapticFeedbackStyle> AppSettings::*,
                     Published<VoiceInputServiceState> AppSettings::*>;
    using Value =
        std::variant<QString, bool, qint64, double, QStringList, HapticFeedbackStyle, VoiceInputServiceState>;

    static const std::vector<Setting>& settings();
    static const std::vector<const Setting*>& settingsInReloadOrder();
    Value read(const Setting& setting, bool atConstruction) const;
    bool assignIfChanged(const Setting& setting, const Value& value);
    static QJsonValue storedForm(const Value& value);

    void detectFreshInstall();
    void registerFirstLaunchDefaults();
    void persistMigratedModelIds();
    void bindPersistence();
    void persistIfChanged(const QJsonValue& value, const QString& key);
    void persistRememberLastRewriteConfig(bool value);

    std::shared_ptr<DefaultsDatabase> m_userDefaults;
    UserNotices& m_notices;
    bool m_isUnitTestMode = false;
    bool m_requiresChinaDataConsent = false;
    bool m_isFreshInstall = false;
    std::vector<Subscription> m_cancellables;
    std::vector<Subscription> m_changeRelays;
};

} // namespace quorvane
