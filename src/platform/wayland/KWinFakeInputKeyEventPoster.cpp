/*
 * Turns a chord into a list of key steps, queues them in order on the fake input and sends them
 * with one flush. Construction may leave m_input null, which create() turns into no poster.
 */
#include "platform/wayland/KWinFakeInputKeyEventPoster.h"

#include "platform/wayland/KeyChordSteps.h"

namespace quorvane {

KWinFakeInputKeyEventPoster::KWinFakeInputKeyEventPoster(wl_display* display)
    : m_queue(display), m_input(KWinFakeInput::create(m_queue, "Quorvane",
                                                      "Pastes and copies text in the application in front")) {
}

KWinFakeInputKeyEventPoster::~KWinFakeInputKeyEventPoster() {
    // The input goes first, while the queue it was bound on still exists.
    m_input.reset();
    m_queue.flush();
}

std::unique_ptr<KWinFakeInputKeyEventPoster> KWinFakeInputKeyEventPoster::create(wl_display* display) {
    auto poster = std::make_unique<KWinFakeInputKeyEventPoster>(display);
    if (!poster->isAvailable()) {
        return nullptr;
    }
    return poster;
}

bool KWinFakeInputKeyEventPoster::postChord(const KeyChord& chord) {
    const auto steps = chordStepsReleasingOtherModifiers(chord);
    // Checked before the first key is queued, so a chord without a key code leaves no modifier
    // pressed.
    if (!steps || !isAvailable()) {
        return false;
    }
    for (const KeyStep& step : *steps) {
        m_input->key(step.evdevCode, step.press);
    }
    return m_queue.flush();
}

} // namespace quorvane
