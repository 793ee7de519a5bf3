/*
 * Types a key chord into the session through the XTest extension, on a display connection of its
 * own. postChord finds which modifiers the server reports as down, lets stepsFor lay out the press
 * and release order, announces those steps to the ledger and only then sends them. A missing
 * display, extension or key mapping makes it return false before anything is announced or sent.
 */
#include "platform/x11/XTestKeyEventPoster.h"

#include "platform/NativeKeyCodes.h"
#include "platform/x11/SyntheticKeyLedger.h"
#include "platform/x11/X11ClientIdentity.h"

#include <X11/extensions/XTest.h>
#include <algorithm>

namespace quorvane {

namespace {
// X keycodes are evdev codes + 8, so they follow the key's position like virtual key codes.
constexpr unsigned controlLeft = 37;
constexpr unsigned shiftLeft = 50;
constexpr unsigned altLeft = 64;
constexpr unsigned superLeft = 133;
} // namespace

XTestKeyEventPoster::XTestKeyEventPoster(SyntheticKeyLedger& ledger)
    : m_ledger(ledger), m_display(x11::openDisplay()) {}

XTestKeyEventPoster::~XTestKeyEventPoster() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

std::optional<unsigned> XTestKeyEventPoster::keycodeFor(std::uint32_t virtualKeyCode) {
    // The same positional map the hot keys use, so a chord names one physical key everywhere.
    if (const auto keycode = nativeKeycodeForVirtualKeyCode(virtualKeyCode)) {
        return static_cast<unsigned>(*keycode);
    }
    return std::nullopt;
}

// Held keys are released first so they do not add to the chord. With left shift held and a command
// chord, the steps are 50 up, 37 down, key down, key up, 37 up.
std::optional<std::vector<XTestKeyEventPoster::Step>>
XTestKeyEventPoster::stepsFor(const KeyChord& chord, const std::vector<unsigned>& heldKeycodes) {
    const auto key = keycodeFor(chord.virtualKeyCode);
    if (!key) {
        return std::nullopt;
    }
    std::vector<Step> steps;
    // The held keys' releases, then at most four modifiers pressed and released around the key.
    steps.reserve(heldKeycodes.size() + 2 * 4 + 2);
    for (unsigned held : heldKeycodes) {
        steps.push_back({held, false});
    }
    std::vector<unsigned> modifiers;
    if (chord.modifiers & KeyChord::command) {
        modifiers.push_back(controlLeft);
    }
    if (chord.modifiers & KeyChord::shift) {
        modifiers.push_back(shiftLeft);
    }
    if (chord.modifiers & KeyChord::option) {
        modifiers.push_back(altLeft);
    }
    // The command modifier already took left Ctrl above, so control goes to the Super key and the
    // two stay distinct.
    if (chord.modifiers & KeyChord::control) {
        modifiers.push_back(superLeft);
    }
    for (unsigned modifier : modifiers) {
        steps.push_back({modifier, true});
    }
    steps.push_back({*key, true});
    steps.push_back({*key, false});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        steps.push_back({*it, false});
    }
    return steps;
}

std::vector<unsigned> XTestKeyEventPoster::heldModifierKeycodes() {
    std::vector<unsigned> held;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map) {
        return held;
    }
    // The map is eight rows of max_keypermod entries, with 0 in unused places. With 4 per row,
    // index 5 falls in row 1, the Lock row.
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const unsigned code = map->modifiermap[i];
        // Lock (caps) and NumLock are latched states, not held keys.
        const int modifierIndex = i / map->max_keypermod;
        if (code == 0 || modifierIndex == LockMapIndex) {
            continue;
        }
        // XQueryKeymap gives one bit per keycode: 50 is byte 6, bit 2.
        const bool down = (keys[code / 8] >> (code % 8)) & 1;
        if (down && std::find(held.begin(), held.end(), code) == held.end()) {
            held.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return held;
}

bool XTestKeyEventPoster::postChord(const KeyChord& chord) {
    if (!m_display) {
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        return false;
    }
    const auto steps = stepsFor(chord, heldModifierKeycodes());
    if (!steps) {
        return false;
    }
    std::vector<SyntheticKeyLedger::Step> expected;
    for (const Step& step : *steps) {
        expected.push_back({step.keycode, step.press});
    }
    // Announced before the first event goes out, so a synthetic key cannot arrive while the ledger
    // still knows nothing of it.
    m_ledger.expect(expected);
    for (const Step& step : *steps) {
        XTestFakeKeyEvent(m_display, step.keycode, step.press ? True : False, CurrentTime);
    }
    // Waits until the server has processed the requests; returning true does not say that the
    // focused client has handled the keys.
    XSync(m_display, False);
    return true;
}

} // namespace quorvane
