#pragma once

#include "platform/KeyEventPoster.h"

#include <optional>
#include <vector>

struct _XDisplay;

namespace quorvane {

class SyntheticKeyLedger;

// Posts chords through XTest on a connection of its own. Every step is written into the
// synthetic-key ledger before it is posted, so the hot-key watcher lets our keys pass; keys
// the user still holds are released first (a held Super would turn Ctrl+V into Super+Ctrl+V).
class XTestKeyEventPoster final : public KeyEventPoster {
public:
    // `ledger` is the one the program's hot-key watcher reads; it outlives the poster.
    explicit XTestKeyEventPoster(SyntheticKeyLedger& ledger);
    ~XTestKeyEventPoster() override;
    bool postChord(const KeyChord& chord) override;

    // Each step: X keycode and press (true) or release.
    struct Step {
        unsigned keycode = 0;
        bool press = true;
        bool operator==(const Step&) const = default;
    };
    // The steps of `chord` after releasing `heldKeycodes`; none when a key has no X keycode.
    static std::optional<std::vector<Step>> stepsFor(const KeyChord& chord,
                                                     const std::vector<unsigned>& heldKeycodes);
    // X keycode of a virtual key code this poster knows (C, V, Insert), by key position.
    static std::optional<unsigned> keycodeFor(std::uint32_t virtualKeyCode);

private:
    std::vector<unsigned> heldModifierKeycodes();
    SyntheticKeyLedger& m_ledger;
    _XDisplay* m_display = nullptr;
};

} // namespace quorvane
