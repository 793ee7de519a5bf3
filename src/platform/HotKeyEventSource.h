#pragma once

#include "core/Error.h"
#include "platform/KeyVocabulary.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quorvane {

// One keyboard event as the hot-key logic sees it. Key-ups of ordinary keys never become
// observed events; the source handles them itself.
struct HotKeyObservedEvent {
    enum class EventType : std::uint8_t { keyDown, flagsChanged };
    EventType type = EventType::keyDown;
    // Virtual key code of the key (for flagsChanged, the modifier key's own code). Keys with no
    // virtual key code get a code at or above `unmappedKeyCodeBase`, so they still count as "some
    // other key" without ever equalling a configured one.
    std::optional<std::uint32_t> keyCode;
    // Modifiers held after the event, normalized.
    std::vector<HotKeyModifierIdentity> modifierIdentities;
    bool isRepeat = false;

    static constexpr std::uint32_t unmappedKeyCodeBase = 0x10000;
};

enum class HotKeyEventDisposition : std::uint8_t { passThrough, suppress };

// Why a running source stopped watching by itself. `connectionLost`: the display connection
// broke; `grabsLost`: a keyboard change made a required grab fail.
enum class HotKeyEventSourceInterruption : std::uint8_t { timeout, userInput, connectionLost, grabsLost };

struct HotKeyEventSourceEvent {
    std::variant<HotKeyObservedEvent, HotKeyEventSourceInterruption> payload;

    bool isKeyboard() const { return std::holds_alternative<HotKeyObservedEvent>(payload); }
    const HotKeyObservedEvent* keyboard() const { return std::get_if<HotKeyObservedEvent>(&payload); }
    const HotKeyEventSourceInterruption* disabled() const {
        return std::get_if<HotKeyEventSourceInterruption>(&payload);
    }
};

// Why the source could not run. `hotKeyTaken`: another client already holds a grab on a
// required chord.
enum class HotKeyEventSourceFailure : std::uint8_t {
    eventTapUnavailable,
    runLoopSourceUnavailable,
    eventTapNotEnabled,
    eventTapDisabled,
    hotKeyTaken,
};

class HotKeyEventSourceError final : public Error {
public:
    explicit HotKeyEventSourceError(HotKeyEventSourceFailure failure) : m_failure(failure) {}
    HotKeyEventSourceFailure failure() const { return m_failure; }
    QString localizedDescription() const override;

private:
    HotKeyEventSourceFailure m_failure;
};

// A key combination whose key-down the source must be able to remove from the stream. Only
// chords listed here are ever kept from other applications; everything else is only observed.
struct HotKeyChord {
    std::uint32_t keyCode = 0;         // virtual key code of a non-modifier key
    std::uint32_t storedModifiers = 0; // StoredModifier masks
    // A required chord that cannot be held is a hot key taken by another program (reported by
    // setSuppressedChords, and through `grabsLost` when a keyboard change loses it); an optional
    // one (Escape for a voice session) is best effort.
    bool required = true;
    // The modifiers as the hot key names them, sides included. A source that binds chords with
    // the desktop reports an activation with exactly these, so the matcher sees the hot key.
    std::vector<HotKeyModifierIdentity> modifierIdentities;
    bool operator==(const HotKeyChord&) const = default;
};

// The modifiers a chord names: its own identities, else the generic ones of its stored mask. What
// a binding source reports with the chord's activation.
inline std::vector<HotKeyModifierIdentity> chordModifierIdentities(const HotKeyChord& chord) {
    return chord.modifierIdentities.empty() ? genericModifierIdentities(chord.storedModifiers)
                                            : chord.modifierIdentities;
}

// A lone-modifier hot key: these modifiers pressed and released with nothing else in between.
struct HotKeyModifierGesture {
    std::vector<HotKeyModifierIdentity> modifierIdentities;
    bool operator==(const HotKeyModifierGesture&) const = default;
};

// What the desktop lets a source see and do. An X11 session shows every key and the matcher
// decides; a Wayland compositor hands out only the shortcuts it was asked to bind.
struct HotKeyEventSourceTraits {
    // True: every key arrives and the disposition decides what is kept from the focused
    // application. False: only bound chords and gestures arrive, as the events the matcher
    // expects (a chord's key-down; a gesture's modifiers down, then up), and a bound chord is
    // always kept from the focused application.
    bool observesEveryKey = true;
    // A chord bound for Right Ctrl also answers Left Ctrl when false.
    bool distinguishesModifierSides = true;
    bool supportsModifierGestures = true;
    // Binding a lone-modifier gesture writes the desktop's own settings: ask the user first.
    bool modifierGesturesNeedConsent = false;
    bool operator==(const HotKeyEventSourceTraits&) const = default;
};

// Watches the whole session's keyboard on a thread of its own. Start, stop, reenable and the
// chord list are called on the main thread; `onEvent` runs on the watcher thread, must be quick
// and must not call back into the source.
class HotKeyEventSource {
public:
    using EventHandler = std::function<HotKeyEventDisposition(const HotKeyEventSourceEvent&)>;

    virtual ~HotKeyEventSource() = default;

    // Set once, before the first start.
    virtual void setOnEvent(EventHandler handler) = 0;

    // True while the watcher runs and its connection is sound; a taken chord does not stop it.
    virtual bool isEventTapEnabled() const = 0;

    // Starts watching. Throws HotKeyEventSourceError after tearing everything down. Calling it
    // again restarts (one watcher at most).
    virtual void start() = 0;
    // Stops watching and releases every grab; safe at any time.
    virtual void stop() = 0;
    // Forgets suppressed keys and re-establishes the grabs; returns the health afterwards.
    virtual bool reenable() = 0;

    // Replaces the chords to suppress (an empty list releases every grab). Applied at once when
    // running and again at every start. Returns the chords another client holds (empty when
    // not running).
    virtual std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) = 0;

    virtual HotKeyEventSourceTraits traits() const { return {}; }
    // Replaces the lone-modifier hot keys. A source that sees every key needs nothing of them; one
    // that binds them with the desktop does so at once when running and at every start, and
    // returns those it could not bind (taken, refused, or not possible on this desktop).
    virtual std::vector<HotKeyModifierGesture>
    setModifierGestures(std::vector<HotKeyModifierGesture> /*gestures*/) {
        return {};
    }

    // Returns once the events the watcher had been sent before this call are handled: keys a
    // window of ours has already seen through its own connection then reach the handler before
    // what the caller does next. Bounded; a source without a queue of its own has nothing to do.
    virtual void catchUp() {}
};

} // namespace quorvane
