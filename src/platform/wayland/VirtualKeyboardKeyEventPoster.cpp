/*
 * Turns a chord into key steps and sends them through a virtual keyboard on a private queue,
 * flushing once at the end of the chord.
 */
#include "platform/wayland/VirtualKeyboardKeyEventPoster.h"

#include "platform/wayland/KeyChordSteps.h"

namespace quorvane {

// m_queue is declared before m_keyboard, so it is ready when create() uses it.
VirtualKeyboardKeyEventPoster::VirtualKeyboardKeyEventPoster(wl_display* display)
    : m_queue(display), m_keyboard(VirtualKeyboard::create(m_queue)) {}

VirtualKeyboardKeyEventPoster::~VirtualKeyboardKeyEventPoster() {
    // The keyboard goes first, while the queue still exists; the flush then sends its destroy
    // request.
    m_keyboard.reset();
    m_queue.flush();
}

std::unique_ptr<VirtualKeyboardKeyEventPoster> VirtualKeyboardKeyEventPoster::create(wl_display* display) {
    auto poster = std::make_unique<VirtualKeyboardKeyEventPoster>(display);
    if (!poster->isAvailable()) {
        return nullptr;
    }
    return poster;
}

bool VirtualKeyboardKeyEventPoster::postChord(const KeyChord& chord) {
    // The whole chord is worked out before anything is sent, so a key without an evdev code never
    // leaves modifiers pressed.
    const auto steps = chordSteps(chord);
    if (!steps || !isAvailable()) {
        return false;
    }
    for (const KeyStep& step : *steps) {
        m_keyboard->key(step.evdevCode, step.press);
    }
    return m_queue.flush();
}

} // namespace quorvane
