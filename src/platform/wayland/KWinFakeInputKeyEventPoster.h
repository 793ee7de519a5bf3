#pragma once

// Posts chords through KWin's fake input (KWinFakeInput.h). KWin's keyboard state is one for every
// device, and a client learns the modifiers only while it has the keyboard focus (which this
// program never has when it posts), so what the user holds cannot be read here. Instead every
// modifier key the chord does not use is released inside the chord (KeyChordSteps.h): a held
// Super would otherwise turn Ctrl+V into Ctrl+Super+V (seen on KWin 5.27), and a release of a key
// that is up leaves the state as it was. KWin 5.27's keystate protocol reports only the locks.
//
// KWin offers fake input only to an executable a desktop entry names with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input (resources/quorvane-fake-input.desktop.in).
// Main thread: the thread that dispatches the connection, which must outlive the poster. When KWin
// does not offer fake input to us, or the connection is lost, postChord reports false and posts
// nothing.

#include "platform/KeyEventPoster.h"
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/WaylandBindingQueue.h"

#include <memory>

struct wl_display;

namespace quorvane {

class KWinFakeInputKeyEventPoster final : public KeyEventPoster {
public:
    explicit KWinFakeInputKeyEventPoster(wl_display* display);
    ~KWinFakeInputKeyEventPoster() override;

    // A poster when KWin offers fake input to this executable; none otherwise.
    static std::unique_ptr<KWinFakeInputKeyEventPoster> create(wl_display* display);

    bool isAvailable() const { return m_input != nullptr && m_queue.isAlive(); }
    bool postChord(const KeyChord& chord) override;

private:
    WaylandBindingQueue m_queue;
    std::unique_ptr<KWinFakeInput> m_input;
};

} // namespace quorvane
