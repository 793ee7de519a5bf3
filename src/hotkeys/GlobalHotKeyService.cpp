/*
 * Turns keyboard events from a HotKeyEventSource into two global hot keys and a temporary Escape
 * handler. The source's callback matches each event under one lock, answers at once whether to
 * swallow it, and posts the handler to the main thread, where a last check can still drop it. The
 * main thread decides when the source runs: refresh() starts, recovers or stops it according to
 * the accessibility permission, and applySuppressedChords() hands it the current chords and
 * gestures and reads back which are taken. A change of hot key, Escape handler or recording
 * session therefore has to end in applySuppressedChords().
 */
#include "GlobalHotKeyService.h"

#include "HotKeyDesktopLimits.h"
#include "PermissionService.h"

#include "core/Async.h"
#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "platform/SessionLifecycle.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <algorithm>

namespace quorvane {

namespace {
constexpr std::uint32_t escapeKeyCode = 53;
const QString hotKeyTable = QStringLiteral("MacHotKey");
} // namespace

// What the source's thread and the main thread share. Held by the source's callback through a
// weak reference, so a late event after the service is gone finds nothing and passes.
struct GlobalHotKeyService::Shared {
    // Guards the handlers, matchers, sessions, epoch and taken flags below. It is not recursive:
    // methods ending in Locked expect the caller to hold it, and calls into the source, handlers
    // and published properties are made after it is released, since they may come back and take
    // it.
    mutable std::mutex eventHandlingLock;
    Handler onHotKeyPressed;
    Handler onVoiceInputHotKeyPressed;
    Handler sessionEscapeHandler;
    HotKeyMatcher matcher;
    HotKeyMatcher voiceInputMatcher;
    // A set and not a flag, so that several recorders can overlap: hot keys return only when the
    // last session has ended.
    std::set<HotKeyRecordingSessionID> activeRecordingSessions;
    // Goes up at each begin and end of a recording. A press posted with epoch 4 is dropped if a
    // recording began (5) and ended (6) before the main thread got to it, although no session is
    // active by then.
    std::uint64_t deliveryEpoch = 0;
    // Hot keys whose chord another program holds: they neither fire nor keep their key.
    bool mainTaken = false;
    bool voiceTaken = false;
    // Main thread only.
    QPointer<GlobalHotKeyService> owner;

    // Forgets a half-done lone-modifier press. Needed wherever events may have been missed or must
    // not count, or a later release would complete a gesture begun before the gap.
    void resetGesturesLocked() {
        matcher.pureModifierGestureState = HotKeyMatcher::PureModifierGestureState::idle;
        voiceInputMatcher.pureModifierGestureState = HotKeyMatcher::PureModifierGestureState::idle;
    }

    // What one event leads to: the disposition goes back to the source immediately, the handler,
    // if there is one, runs later on the main thread. The epoch is compared only when there is a
    // handler.
    struct Outcome {
        HotKeyEventDisposition disposition = HotKeyEventDisposition::passThrough;
        Handler handler;
        std::uint64_t epoch = 0;
    };

    // Works out two separate things: whether the event is swallowed, from the configured chords,
    // and whether a handler fires, from the matchers' state. They can differ, because a chord's
    // event can be swallowed without firing anything, and a lone modifier can fire without being
    // swallowed.
    Outcome matchEventLocked(const HotKeyObservedEvent& event) {
        const bool recording = !activeRecordingSessions.empty();
        // Only a hot key with a key code can be a hit, so lone-modifier events are not suppressed.
        // Without a handler, or with the chord held elsewhere, the key is left to the program in
        // front.
        const bool mainHit = !mainTaken && onHotKeyPressed && matcher.configuration.keyCode &&
                             matcher.configuration.matches(event);
        const bool voiceHit = !voiceTaken && onVoiceInputHotKeyPressed &&
                              voiceInputMatcher.configuration.keyCode &&
                              voiceInputMatcher.configuration.matches(event);
        const bool keyHit = mainHit || voiceHit;
        const bool noModifiers = event.modifierIdentities.empty();

        HotKeyEventDisposition disposition = HotKeyEventDisposition::passThrough;
        bool escapeCandidate = false;
        if (recording) {
            // Everything passes while a recorder listens.
        } else if (sessionEscapeHandler && event.type == HotKeyObservedEvent::EventType::keyDown &&
                   !event.isRepeat && event.keyCode == escapeKeyCode) {
            // Bare Escape is swallowed and becomes a candidate for the session's handler. Escape
            // with a modifier is swallowed only when it is a hot key, and then it is no candidate.
            // With a modifier and no hot key, it passes.
            if (keyHit || noModifiers) {
                disposition = HotKeyEventDisposition::suppress;
                escapeCandidate = !keyHit || noModifiers;
            }
        } else if (keyHit) {
            disposition = HotKeyEventDisposition::suppress;
        }

        // The matchers follow every key, also while recording, so a gesture begun before a
        // recording cannot fire half-way after it.
        const bool mainFired = matcher.update(event) && !mainTaken;
        // update() stands left of && on purpose: the other way round, a taken hot key would skip
        // the update and its matcher would lose track of the keys.
        const bool voiceFired = voiceInputMatcher.update(event) && !voiceTaken;

        Handler chosen;
        bool anything = false;
        // One event runs one handler at most: the main hot key goes before voice input, and both
        // go before Escape.
        if (mainFired) {
            chosen = onHotKeyPressed;
            anything = true;
        } else if (voiceFired) {
            chosen = onVoiceInputHotKeyPressed;
            anything = true;
        } else if (escapeCandidate) {
            chosen = sessionEscapeHandler;
            anything = true;
        }
        if (!anything) {
            return {disposition, {}, 0};
        }
        // A gesture completed during a recording, or one without a handler, has no effect, so the
        // event must reach the other programs as well.
        if (recording || !chosen) {
            return {HotKeyEventDisposition::passThrough, {}, 0};
        }
        return {disposition, std::move(chosen), deliveryEpoch};
    }

    // A configuration is either a chord or a lone-modifier gesture: this returns a value exactly
    // when a key code is set, gestureOf() exactly when it is not. Specific modifier identities
    // take precedence over the generic flags when the mask is built.
    static std::optional<HotKeyChord> chordOf(const HotKeyConfiguration& config) {
        if (!config.keyCode) {
            return std::nullopt;
        }
        const std::uint32_t mask = config.modifierIdentities.empty()
                                       ? config.modifierFlags
                                       : storedModifierMask(config.modifierIdentities);
        return HotKeyChord{*config.keyCode, mask, true, config.modifierIdentities};
    }

    static std::optional<HotKeyModifierGesture> gestureOf(const HotKeyConfiguration& config) {
        if (config.keyCode) {
            return std::nullopt;
        }
        return HotKeyModifierGesture{config.modifierIdentities.empty()
                                         ? genericModifierIdentities(config.modifierFlags)
                                         : config.modifierIdentities};
    }

    // Marks the hot keys whose chord is in `taken`, or whose gesture is in `unbound` (the
    // source could not bind it: as good as taken), and names them.
    std::vector<HotKeyRole> noteTakenLocked(const std::vector<HotKeyChord>& taken,
                                            const std::vector<HotKeyModifierGesture>& unbound) {
        // Chords are compared by key code and stored modifiers alone, so the other members of what
        // the source reports need not equal ours. Both flags are recomputed on each call, which is
        // how a chord that was released elsewhere starts working again.
        auto isTaken = [&](const HotKeyConfiguration& config) {
            if (const auto gesture = gestureOf(config)) {
                return std::find(unbound.begin(), unbound.end(), *gesture) != unbound.end();
            }
            const auto chord = chordOf(config);
            return chord && std::any_of(taken.begin(), taken.end(), [&](const HotKeyChord& other) {
                       return other.keyCode == chord->keyCode &&
                              other.storedModifiers == chord->storedModifiers;
                   });
        };
        mainTaken = isTaken(matcher.configuration);
        voiceTaken = isTaken(voiceInputMatcher.configuration);
        std::vector<HotKeyRole> roles;
        if (mainTaken) {
            roles.push_back(HotKeyRole::main);
        }
        if (voiceTaken) {
            roles.push_back(HotKeyRole::voiceInput);
        }
        return roles;
    }

    // The chords the source should hold now: both hot keys without duplicates, plus Escape while a
    // session handler is set. During a recording the list is empty, so handing it to the source
    // releases the keys for the recorder.
    std::vector<HotKeyChord> chordsLocked() const {
        std::vector<HotKeyChord> chords;
        if (!activeRecordingSessions.empty()) {
            return chords;
        }
        for (const HotKeyConfiguration* config : {&matcher.configuration, &voiceInputMatcher.configuration}) {
            const auto configured = chordOf(*config);
            if (!configured) {
                continue;
            }
            const HotKeyChord& chord = *configured;
            if (std::find(chords.begin(), chords.end(), chord) == chords.end()) {
                chords.push_back(chord);
            }
        }
        if (sessionEscapeHandler) {
            // Escape is asked for without modifiers, and only while its handler exists, so that
            // other programs keep the key the rest of the time.
            HotKeyChord escape{escapeKeyCode, 0, false};
            const bool alreadyRequired = std::any_of(chords.begin(), chords.end(), [](const HotKeyChord& c) {
                return c.keyCode == escapeKeyCode && c.storedModifiers == 0;
            });
            if (!alreadyRequired) {
                chords.push_back(escape);
            }
        }
        return chords;
    }

    // The lone-modifier hot keys, for a source that binds them with the desktop; none while a
    // recorder records.
    std::vector<HotKeyModifierGesture> gesturesLocked() const {
        std::vector<HotKeyModifierGesture> gestures;
        if (!activeRecordingSessions.empty()) {
            return gestures;
        }
        for (const HotKeyConfiguration* config : {&matcher.configuration, &voiceInputMatcher.configuration}) {
            const auto gesture = gestureOf(*config);
            if (gesture && std::find(gestures.begin(), gestures.end(), *gesture) == gestures.end()) {
                gestures.push_back(*gesture);
            }
        }
        return gestures;
    }

    // Runs on the main thread, some time after the match. The service may be gone or a recording
    // may have begun since, so both are checked again here. The handler is called outside the lock
    // because it may call setters of the service that take it.
    static void deliver(const std::weak_ptr<Shared>& weak, Handler handler, std::uint64_t epoch) {
        auto shared = weak.lock();
        if (!shared || !shared->owner) {
            return;
        }
        {
            std::lock_guard lock(shared->eventHandlingLock);
            if (epoch != shared->deliveryEpoch || !shared->activeRecordingSessions.empty()) {
                return;
            }
        }
        handler();
    }

    // Called by the source, on whichever thread it uses, and must answer without waiting for the
    // main thread. An event that is not a disabled notice is read as a keyboard event.
    HotKeyEventDisposition handleSourceEvent(const HotKeyEventSourceEvent& event) {
        if (event.disabled()) {
            {
                // Keys may have gone unseen while the source was disabled, so gestures start
                // afresh before the main thread tries to recover it.
                std::lock_guard lock(eventHandlingLock);
                resetGesturesLocked();
            }
            std::weak_ptr<Shared> weak = selfWeak;
            auto refreshOwner = [weak] {
                if (auto shared = weak.lock(); shared && shared->owner) {
                    shared->owner->refresh();
                }
            };
            if (isMainThread()) {
                refreshOwner();
            } else {
                postToMain(refreshOwner);
            }
            return HotKeyEventDisposition::passThrough;
        }
        const HotKeyObservedEvent* keyboard = event.keyboard();
        Outcome outcome;
        {
            std::lock_guard lock(eventHandlingLock);
            outcome = matchEventLocked(*keyboard);
        }
        if (outcome.handler) {
            std::weak_ptr<Shared> weak = selfWeak;
            // The closure holds a weak reference and its own copy of the handler. Replacing the
            // handler meanwhile does not affect a press already posted, while destroying the
            // service or starting a recording cancels it.
            postToMain([weak, handler = std::move(outcome.handler), epoch = outcome.epoch]() mutable {
                deliver(weak, std::move(handler), epoch);
            });
        }
        return outcome.disposition;
    }

    // Lets the posted closures refer to this object without keeping it alive; a strong reference
    // here would be a cycle and Shared would not be freed. The constructor sets it before the
    // source gets its callback.
    std::weak_ptr<Shared> selfWeak;
};

// Settles both hot keys, then fills the matchers, then connects the source, and refreshes last,
// since refresh() may start the source at once. The initializers for the voice key and
// m_chordsOnly read m_settingsKey and m_eventSource, so those members must be declared before
// them.
GlobalHotKeyService::GlobalHotKeyService(std::unique_ptr<HotKeyEventSource> eventSource,
                                         std::shared_ptr<DefaultsDatabase> defaults, QString settingsKey,
                                         std::function<bool()> accessibilityTrusted,
                                         SessionLifecycle* lifecycle, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_eventSource(std::move(eventSource)),
      m_defaults(std::move(defaults)), m_settingsKey(std::move(settingsKey)),
      m_voiceInputSettingsKey(m_settingsKey + QStringLiteral(".voiceInput")),
      m_accessibilityTrusted(std::move(accessibilityTrusted)),
      m_chordsOnly(m_eventSource && !m_eventSource->traits().supportsModifierGestures) {
    m_shared->owner = this;
    m_shared->selfWeak = m_shared;

    // Stored values get the same rules as an update: a stored bare key would otherwise become a
    // global hot key that swallows that key everywhere. A rejected value falls back to the
    // default and stays stored as it is.
    auto storedMain = loadConfiguration(m_settingsKey);
    if (storedMain && !isAcceptableHotKey(*storedMain)) {
        storedMain.reset();
    }
    HotKeyConfiguration main = storedMain.value_or(HotKeyConfiguration::defaultMain());

    const auto rawVoice = loadConfiguration(m_voiceInputSettingsKey);
    const bool voiceStored = m_defaults && m_defaults->contains(m_voiceInputSettingsKey);
    std::optional<HotKeyConfiguration> storedVoice = rawVoice;
    // The main hot key wins a clash: a stored voice hot key that this desktop cannot tell from it
    // is passed over in favour of a default.
    if (storedVoice && (!isAcceptableHotKey(*storedVoice) || isSameOnThisDesktop(*storedVoice, main))) {
        storedVoice.reset();
    }
    HotKeyConfiguration voice;
    if (storedVoice) {
        voice = *storedVoice;
    } else if (main.isSameCombination(HotKeyConfiguration::defaultVoiceInput())) {
        voice = HotKeyConfiguration::alternateVoiceInput();
    } else {
        voice = HotKeyConfiguration::defaultVoiceInput();
    }
    // Written only if nothing is stored and the choice is not the plain default, so a rejected
    // stored value is not overwritten. This must come before the chord-only step, which may change
    // the key it saves under.
    if (!voiceStored && !(voice == HotKeyConfiguration::defaultVoiceInput())) {
        saveConfiguration(voice, m_voiceInputSettingsKey);
    }
    if (m_chordsOnly) {
        // The main hot key first, against the voice's chord (a lone modifier holds none).
        main =
            chordInPlaceOf(main, m_settingsKey, voice,
                           {HotKeyConfiguration::defaultMain(), HotKeyConfiguration::alternateVoiceInput()});
        // Compared with the main hot key as just replaced, not as stored, so that the two
        // substitutes do not end up on the same chord while a free one is left.
        voice =
            chordInPlaceOf(voice, m_voiceInputSettingsKey, main,
                           {HotKeyConfiguration::alternateVoiceInput(), HotKeyConfiguration::defaultMain()});
    }

    configuration.set(main);
    voiceInputConfiguration.set(voice);
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        m_shared->matcher = HotKeyMatcher(main);
        m_shared->voiceInputMatcher = HotKeyMatcher(voice);
    }

    if (m_eventSource) {
        std::weak_ptr<Shared> weak = m_shared;
        // The weak reference lets an event that arrives during or after destruction pass through
        // instead of reaching a dead object.
        m_eventSource->setOnEvent([weak](const HotKeyEventSourceEvent& event) {
            auto shared = weak.lock();
            if (!shared) {
                return HotKeyEventDisposition::passThrough;
            }
            return shared->handleSourceEvent(event);
        });
    }
    if (lifecycle) {
        observeLifecycle(lifecycle);
    }
    refresh();
}

// The callback is removed before the source stops, so stopping cannot feed events into a service
// that is being destroyed.
GlobalHotKeyService::~GlobalHotKeyService() {
    if (m_eventSource) {
        m_eventSource->setOnEvent({});
        if (m_isEventSourceStarted) {
            m_eventSource->stop();
        }
    }
}

// Outside normal mode the service starts from wiped defaults, which must not be null here, and
// with a permission check that says no. It therefore stays waiting for accessibility and does not
// start the source, and without a lifecycle nothing prompts it to refresh.
std::unique_ptr<GlobalHotKeyService> GlobalHotKeyService::make(ApplicationRuntimeMode mode,
                                                               std::unique_ptr<HotKeyEventSource> eventSource,
                                                               std::shared_ptr<DefaultsDatabase> defaults,
                                                               std::function<bool()> accessibilityTrusted,
                                                               SessionLifecycle* lifecycle) {
    if (mode == ApplicationRuntimeMode::normal) {
        return std::make_unique<GlobalHotKeyService>(std::move(eventSource), std::move(defaults),
                                                     standardSettingsKey, std::move(accessibilityTrusted),
                                                     lifecycle);
    }
    defaults->removePersistentDomain();
    return std::make_unique<GlobalHotKeyService>(
        std::move(eventSource), std::move(defaults), standardSettingsKey, [] { return false; }, nullptr);
}

// At least one modifier is required, and the key itself may not be a modifier. Bare Escape is
// refused, a modifier with Escape is accepted, and so is a lone modifier, which has no key code.
bool GlobalHotKeyService::isAcceptableHotKey(const HotKeyConfiguration& value) {
    if (value.modifierFlags == 0 && value.modifierIdentities.empty()) {
        return false;
    }
    return !(value.keyCode && isModifierKeyCode(*value.keyCode));
}

// Only a taken hot key has its own text; the other failures share one. States that are not
// failures give no text, which clears registrationError.
std::optional<QString> GlobalHotKeyService::failureText(const HotKeyRuntimeState& state) {
    if (state.kind != HotKeyRuntimeState::Kind::failed) {
        return std::nullopt;
    }
    if (state.failure == HotKeyEventSourceFailure::hotKeyTaken) {
        return LT(hotKeyTable, QStringLiteral("mac.hotkey.runtime.taken"));
    }
    return LT(hotKeyTable, QStringLiteral("mac.hotkey.runtime.unavailable"));
}

void GlobalHotKeyService::setOnHotKeyPressed(Handler handler) {
    std::lock_guard lock(m_shared->eventHandlingLock);
    m_shared->onHotKeyPressed = std::move(handler);
}

void GlobalHotKeyService::setOnVoiceInputHotKeyPressed(Handler handler) {
    std::lock_guard lock(m_shared->eventHandlingLock);
    m_shared->onVoiceInputHotKeyPressed = std::move(handler);
}

void GlobalHotKeyService::setSessionEscapeHandler(Handler handler) {
    assertMainThread("GlobalHotKeyService::setSessionEscapeHandler");
    bool changedPresence = false;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        // Only gaining or losing the handler changes the chord list. Swapping one handler for
        // another leaves Escape held, so the source need not be touched.
        changedPresence = static_cast<bool>(m_shared->sessionEscapeHandler) != static_cast<bool>(handler);
        m_shared->sessionEscapeHandler = std::move(handler);
    }
    if (changedPresence) {
        applySuppressedChords();
    }
}

bool GlobalHotKeyService::isRecordingSessionActive() const {
    std::lock_guard lock(m_shared->eventHandlingLock);
    return !m_shared->activeRecordingSessions.empty();
}

// Brings the source in line with the permission as it is now; it can be called again at any time
// on the main thread. A missing permission check counts as not permitted. m_isEventSourceStarted
// is true only when a source exists, so the branches for a started source use it without a null
// check.
void GlobalHotKeyService::refresh() {
    assertMainThread("GlobalHotKeyService::refresh");
    HotKeyRuntimeState target;
    const bool trusted = m_accessibilityTrusted && m_accessibilityTrusted();
    if (trusted) {
        if (!m_isEventSourceStarted) {
            startEventSource();
            return;
        }
        if (!m_eventSource->isEventTapEnabled()) {
            recoverEventSource();
            return;
        }
        // Grabs again what was taken before (the other program may have let go).
        applySuppressedChords();
        return;
    } else {
        if (m_isEventSourceStarted) {
            stopEventSource();
        }
        target = HotKeyRuntimeState::waitingForAccessibility();
    }
    setRuntimeState(target);
}

// Needs a source. Gestures are reset after the stop, so that an event handled while stopping
// cannot leave one half done for the next start.
void GlobalHotKeyService::stopEventSource() {
    m_eventSource->stop();
    m_isEventSourceStarted = false;
    std::lock_guard lock(m_shared->eventHandlingLock);
    m_shared->resetGesturesLocked();
}

void GlobalHotKeyService::startEventSource() {
    setRuntimeState(HotKeyRuntimeState::starting());
    if (!m_eventSource) {
        setRuntimeState(HotKeyRuntimeState::failed(HotKeyEventSourceFailure::eventTapUnavailable));
        return;
    }
    std::vector<HotKeyChord> chords;
    std::vector<HotKeyModifierGesture> gestures;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        chords = m_shared->chordsLocked();
        gestures = m_shared->gesturesLocked();
    }
    // The source gets its chords and gestures before it starts. What it answers here is ignored:
    // after a successful start applySuppressedChords() passes them again and evaluates the
    // answers.
    m_eventSource->setSuppressedChords(chords);
    m_eventSource->setModifierGestures(gestures);
    try {
        m_eventSource->start();
    } catch (const HotKeyEventSourceError& error) {
        m_isEventSourceStarted = false;
        setRuntimeState(HotKeyRuntimeState::failed(error.failure()));
        return;
    } catch (...) {
        m_isEventSourceStarted = false;
        setRuntimeState(HotKeyRuntimeState::failed(HotKeyEventSourceFailure::eventTapUnavailable));
        return;
    }
    // Must be set before the next call, because applySuppressedChords() does nothing for a source
    // that is not marked as started.
    m_isEventSourceStarted = true;
    if (m_eventSource->isEventTapEnabled()) {
        applySuppressedChords();
    } else {
        stopEventSource();
        setRuntimeState(HotKeyRuntimeState::failed(HotKeyEventSourceFailure::eventTapNotEnabled));
    }
}

// Tries the cheap way first, enabling the running source again, and falls back to one full stop
// and start. If that fails too, the failed state stays until something calls refresh() again.
void GlobalHotKeyService::recoverEventSource() {
    setRuntimeState(HotKeyRuntimeState::recovering(HotKeyEventSourceFailure::eventTapDisabled));
    if (m_eventSource->reenable() && m_eventSource->isEventTapEnabled()) {
        {
            std::lock_guard lock(m_shared->eventHandlingLock);
            m_shared->resetGesturesLocked();
        }
        applySuppressedChords();
        return;
    }
    if (m_isEventSourceStarted) {
        stopEventSource();
    }
    startEventSource();
}

// An unchanged state is not published again, so repeated refreshes do not disturb subscribers. The
// error text follows the state and is derived from it alone.
void GlobalHotKeyService::setRuntimeState(const HotKeyRuntimeState& state) {
    if (runtimeState.get() == state) {
        return;
    }
    runtimeState.set(state);
    registrationError.set(failureText(state));
}

// Copies the lists under the lock, talks to the source without it, then takes it again to note the
// result. Taken hot keys set the state to taken; otherwise it becomes listening, but only if the
// source is really enabled.
void GlobalHotKeyService::applySuppressedChords() {
    if (!m_eventSource || !m_isEventSourceStarted) {
        return;
    }
    std::vector<HotKeyChord> chords;
    std::vector<HotKeyModifierGesture> gestures;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        chords = m_shared->chordsLocked();
        gestures = m_shared->gesturesLocked();
    }
    const auto taken = m_eventSource->setSuppressedChords(chords);
    const auto unbound = m_eventSource->setModifierGestures(gestures);
    std::vector<HotKeyRole> roles;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        // While a recorder records nothing is grabbed or bound, and nothing is found taken either.
        roles = m_shared->noteTakenLocked(taken, unbound);
    }
    // A hot key another program holds (or the desktop would not bind) fails alone: the watcher
    // goes on for the other (on X11 the lone Right Ctrl of voice input needs no grab).
    if (!roles.empty()) {
        setRuntimeState(HotKeyRuntimeState::taken(std::move(roles)));
    } else if (m_eventSource->isEventTapEnabled()) {
        setRuntimeState(HotKeyRuntimeState::listening());
    }
}

bool GlobalHotKeyService::updateConfiguration(const HotKeyConfiguration& candidate) {
    return update(Which::main, candidate);
}

bool GlobalHotKeyService::updateVoiceInputConfiguration(const HotKeyConfiguration& candidate) {
    return update(Which::voice, candidate);
}

// False means refused, with nothing changed: the candidate is not acceptable, has no key code on a
// chords-only source, or equals the other hot key here. True means stored and in use, not that the
// desktop granted it; a chord held elsewhere shows in runtimeState.
bool GlobalHotKeyService::update(Which which, const HotKeyConfiguration& candidate) {
    assertMainThread("GlobalHotKeyService::update");
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        const HotKeyConfiguration& other = which == Which::main ? m_shared->voiceInputMatcher.configuration
                                                                : m_shared->matcher.configuration;
        if (!isAcceptableHotKey(candidate) || (m_chordsOnly && !candidate.keyCode) ||
            isSameOnThisDesktop(candidate, other)) {
            return false;
        }
        if (which == Which::main) {
            m_shared->matcher = HotKeyMatcher(candidate);
        } else {
            m_shared->voiceInputMatcher = HotKeyMatcher(candidate);
        }
    }
    // Published after the lock is released: subscribers may call back into the service.
    if (which == Which::main) {
        configuration.set(candidate);
        saveConfiguration(candidate, m_settingsKey);
    } else {
        voiceInputConfiguration.set(candidate);
        saveConfiguration(candidate, m_voiceInputSettingsKey);
    }
    if (m_isEventSourceStarted) {
        applySuppressedChords();
    } else if (runtimeState.get().failure == HotKeyEventSourceFailure::hotKeyTaken) {
        // The new hot key may be free where the old one was taken.
        refresh();
    }
    return true;
}

// Repeating an id that is already active changes nothing. A new one invalidates presses still on
// their way to the main thread and makes the source let go of its chords, so the recorder can
// receive them.
void GlobalHotKeyService::beginRecordingSession(const HotKeyRecordingSessionID& id) {
    bool inserted = false;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        inserted = m_shared->activeRecordingSessions.insert(id).second;
        if (inserted) {
            ++m_shared->deliveryEpoch;
            m_shared->resetGesturesLocked();
        }
    }
    if (inserted) {
        applySuppressedChords();
    }
}

void GlobalHotKeyService::endRecordingSession(const HotKeyRecordingSessionID& id) {
    // The recorder saw the chord through its own window; the watcher may not have yet. Let it
    // take those keys while the session still stands, or the chord just recorded would fire.
    if (m_isEventSourceStarted && isRecordingSessionActive()) {
        m_eventSource->catchUp();
    }
    // An unknown id leaves the sessions alone. If another session remains, the chord list stays
    // empty and the hot keys stay off. Resetting the gestures keeps a modifier still held from the
    // recording from firing when it is let go.
    bool removed = false;
    {
        std::lock_guard lock(m_shared->eventHandlingLock);
        removed = m_shared->activeRecordingSessions.erase(id) > 0;
        if (removed) {
            ++m_shared->deliveryEpoch;
            m_shared->resetGesturesLocked();
        }
    }
    if (removed) {
        applySuppressedChords();
    }
}

// Without defaults, or when the stored value is missing or not an object, there is no
// configuration and the caller picks a default.
std::optional<HotKeyConfiguration> GlobalHotKeyService::loadConfiguration(const QString& key) const {
    if (!m_defaults) {
        return std::nullopt;
    }
    const QJsonValue stored = m_defaults->object(key);
    if (!stored.isObject()) {
        return std::nullopt;
    }
    return HotKeyConfiguration::fromJson(stored.toObject());
}

// Compares what this source would answer to, not what is stored, so two configurations that differ
// only in something the source cannot distinguish count as the same.
bool GlobalHotKeyService::isSameOnThisDesktop(const HotKeyConfiguration& one,
                                              const HotKeyConfiguration& other) const {
    const HotKeyEventSourceTraits traits = eventSourceTraits();
    return answeredConfiguration(one, traits).isSameCombination(answeredConfiguration(other, traits));
}

// Finds a chord to stand in for a lone modifier. The key is changed in place, so later saves go to
// the suffixed key and the lone modifier stays stored under its own. A value that already is a
// chord returns with its key untouched.
HotKeyConfiguration
GlobalHotKeyService::chordInPlaceOf(const HotKeyConfiguration& value, QString& key,
                                    const HotKeyConfiguration& other,
                                    const std::vector<HotKeyConfiguration>& defaults) const {
    if (value.keyCode) {
        return value;
    }
    key += chordOnlySuffix;
    const auto stored = loadConfiguration(key);
    if (stored && stored->keyCode && isAcceptableHotKey(*stored) && !isSameOnThisDesktop(*stored, other)) {
        return *stored;
    }
    // Takes the first default that does not clash with the other hot key. For voice input, if the
    // main hot key is the alternate voice chord, that one is skipped and the main default is
    // tried. If all clash, the first is used regardless.
    const auto free = std::find_if(defaults.begin(), defaults.end(), [&](const HotKeyConfiguration& chord) {
        return !isSameOnThisDesktop(chord, other);
    });
    return free != defaults.end() ? *free : defaults.front();
}

void GlobalHotKeyService::saveConfiguration(const HotKeyConfiguration& value, const QString& key) {
    if (m_defaults) {
        m_defaults->setObject(value.toJson(), key);
    }
}

// Becoming the active application is a moment to look again, as the permission may have been
// granted while another program was in front. Without a GUI application only the session signal is
// connected. Both connections end with this object.
void GlobalHotKeyService::observeLifecycle(SessionLifecycle* lifecycle) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                refresh();
            }
        });
    }
    // A wake from sleep or a switch back to this session: grabs may have been lost meanwhile.
    connect(lifecycle, &SessionLifecycle::sessionResumed, this, &GlobalHotKeyService::refresh);
}

} // namespace quorvane
