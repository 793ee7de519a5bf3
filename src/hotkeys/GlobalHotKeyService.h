#pragma once

#include "HotKeyConfiguration.h"
#include "HotKeyMatcher.h"

#include "core/Published.h"
#include "platform/HotKeyEventSource.h"
#include "shared/ApplicationRuntimeMode.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quorvane {

class DefaultsDatabase;
class SessionLifecycle;

// Names one hot-key recorder for its lifetime.
struct HotKeyRecordingSessionID {
    QUuid rawValue = QUuid::createUuid();
    bool operator==(const HotKeyRecordingSessionID&) const = default;
    bool operator<(const HotKeyRecordingSessionID& other) const { return rawValue < other.rawValue; }
};

// The program's two hot keys, as a state names them.
enum class HotKeyRole : std::uint8_t { main, voiceInput };

struct HotKeyRuntimeState {
    enum class Kind : std::uint8_t {
        recovering,
        failed,
        inactive,
        waitingForAccessibility,
        starting,
        listening
    };
    Kind kind = Kind::inactive;
    // Set for recovering and failed only.
    std::optional<HotKeyEventSourceFailure> failure;
    // With hotKeyTaken: the hot keys another program holds, or whose lone-modifier gesture the
    // desktop would not bind. Only they fail; the source keeps running for the others (on X11 a
    // lone-modifier hot key needs no grab at all).
    std::vector<HotKeyRole> takenHotKeys;

    static HotKeyRuntimeState inactive() { return {Kind::inactive, std::nullopt}; }
    static HotKeyRuntimeState waitingForAccessibility() {
        return {Kind::waitingForAccessibility, std::nullopt};
    }
    static HotKeyRuntimeState starting() { return {Kind::starting, std::nullopt}; }
    static HotKeyRuntimeState listening() { return {Kind::listening, std::nullopt}; }
    static HotKeyRuntimeState failed(HotKeyEventSourceFailure f) { return {Kind::failed, f}; }
    static HotKeyRuntimeState recovering(HotKeyEventSourceFailure f) { return {Kind::recovering, f}; }
    static HotKeyRuntimeState taken(std::vector<HotKeyRole> roles) {
        return {Kind::failed, HotKeyEventSourceFailure::hotKeyTaken, std::move(roles)};
    }
    bool operator==(const HotKeyRuntimeState&) const = default;
};

// The two global hot keys of the program: the main (rewrite) hot key and the voice-input hot
// key. Keeps their configurations in the defaults database, validates changes, runs the
// keyboard event source while accessibility is trusted, matches every keyboard event against
// both hot keys on the source's thread and delivers a matched hot key's handler on the main
// thread. While a hot-key recorder records, every key passes and nothing fires.
//
// A desktop that binds chords only (its source's traits: no lone-modifier gestures, as on GNOME)
// cannot serve a lone-modifier hot key, and the same settings may serve another desktop of the
// user's that can (an X11 session of the same account). There a hot key whose stored value (or
// default) is a lone modifier keeps it, for the other desktops, and uses a chord stored under a
// key of its own (its key + chordOnlySuffix), else a default chord: the main hot key's default,
// and for voice input the alternate default (Right Ctrl + M, either Ctrl there), whichever the
// other hot key does not hold. A chord recorded there is stored under that key; a hot key whose
// stored value is a chord is one chord everywhere, stored where it always was. On such a desktop
// a lone modifier is not accepted as an update.
//
// Main thread, except that the source calls in on its own thread. The event-handling lock
// guards the handler slots, the matchers, the recording sessions, the delivery epoch and the
// Escape handler; the service never calls the source or a handler while holding it.
class GlobalHotKeyService final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static inline const QString standardSettingsKey = QStringLiteral("mac.globalHotKey");
    static inline const QString unitTestSuiteName = QStringLiteral("com.quorvane.mac.unit-tests.hot-key");
    // Appended to a hot key's key for the chord that stands in for its lone modifier on a desktop
    // that binds chords only.
    static inline const QString chordOnlySuffix = QStringLiteral(".chordOnly");

    GlobalHotKeyService(std::unique_ptr<HotKeyEventSource> eventSource,
                        std::shared_ptr<DefaultsDatabase> defaults, QString settingsKey,
                        std::function<bool()> accessibilityTrusted, SessionLifecycle* lifecycle,
                        QObject* parent = nullptr);
    ~GlobalHotKeyService() override;

    // The service of a run in `mode` over `eventSource` and `defaults`. Normal mode: the keys
    // live under standardSettingsKey of `defaults`, trust is `accessibilityTrusted`, and the
    // application's activation and `lifecycle` (when given; it must outlive the service) are
    // observed. Unit-test mode: `defaults` (a private suite, unitTestSuiteName) is emptied first,
    // trust is always false and nothing is observed.
    static std::unique_ptr<GlobalHotKeyService> make(ApplicationRuntimeMode mode,
                                                     std::unique_ptr<HotKeyEventSource> eventSource,
                                                     std::shared_ptr<DefaultsDatabase> defaults,
                                                     std::function<bool()> accessibilityTrusted,
                                                     SessionLifecycle* lifecycle = nullptr);

    Published<HotKeyConfiguration> configuration;
    Published<HotKeyConfiguration> voiceInputConfiguration;
    Published<HotKeyRuntimeState> runtimeState{HotKeyRuntimeState::inactive()};
    // The localized failure text while the state is failed, else empty.
    Published<std::optional<QString>> registrationError;

    // Handler slots; each setter takes the event-handling lock. Handlers run on the main thread.
    void setOnHotKeyPressed(Handler handler);
    void setOnVoiceInputHotKeyPressed(Handler handler);
    // The Escape handler of a running voice session (empty to remove). While one is installed,
    // a plain Escape press is kept from the focused application and runs it.
    void setSessionEscapeHandler(Handler handler);

    // Aligns the event source and the runtime state with the trust and the source's health.
    void refresh();

    // True when accepted and stored.
    bool updateConfiguration(const HotKeyConfiguration& candidate);
    bool updateVoiceInputConfiguration(const HotKeyConfiguration& candidate);

    void beginRecordingSession(const HotKeyRecordingSessionID& id);
    void endRecordingSession(const HotKeyRecordingSessionID& id);
    bool isRecordingSessionActive() const;

    bool isEventSourceStarted() const { return m_isEventSourceStarted; }
    // What the desktop lets the hot keys be (sides told apart, lone modifiers), for the recorders.
    HotKeyEventSourceTraits eventSourceTraits() const {
        return m_eventSource ? m_eventSource->traits() : HotKeyEventSourceTraits{};
    }
    // Where each hot key is stored and read on this desktop (see the chord-only rule above).
    const QString& settingsKey() const { return m_settingsKey; }
    const QString& voiceInputSettingsKey() const { return m_voiceInputSettingsKey; }

    // The update rules, also applied to stored values when they are loaded: at least one
    // modifier, and a key code (if any) that is not itself a modifier.
    static bool isAcceptableHotKey(const HotKeyConfiguration& configuration);
    // The text shown while the state is `state` (empty unless failed).
    static std::optional<QString> failureText(const HotKeyRuntimeState& state);

private:
    struct Shared;
    enum class Which { main, voice };

    bool update(Which which, const HotKeyConfiguration& candidate);
    void startEventSource();
    void recoverEventSource();
    void stopEventSource();
    void setRuntimeState(const HotKeyRuntimeState& state);
    // Hands the chords and gestures to the running source and sets the state from what it found
    // taken.
    void applySuppressedChords();
    void observeLifecycle(SessionLifecycle* lifecycle);
    std::optional<HotKeyConfiguration> loadConfiguration(const QString& key) const;
    // Both would answer the same keys on this desktop (sides it cannot tell apart count as one).
    bool isSameOnThisDesktop(const HotKeyConfiguration& one, const HotKeyConfiguration& other) const;
    // The chord-only rule for one hot key read from `key`: `value` itself when it is a chord; else
    // the chord stored for this desktop (and `key` becomes its key), else the first of `defaults`
    // that `other` (the other hot key) does not hold.
    HotKeyConfiguration chordInPlaceOf(const HotKeyConfiguration& value, QString& key,
                                       const HotKeyConfiguration& other,
                                       const std::vector<HotKeyConfiguration>& defaults) const;
    void saveConfiguration(const HotKeyConfiguration& value, const QString& key);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<HotKeyEventSource> m_eventSource;
    std::shared_ptr<DefaultsDatabase> m_defaults;
    QString m_settingsKey;
    QString m_voiceInputSettingsKey;
    std::function<bool()> m_accessibilityTrusted;
    // No lone-modifier hot keys on this desktop (its source's traits, fixed for its life).
    bool m_chordsOnly = false;
    bool m_isEventSourceStarted = false;
};

} // namespace quorvane
