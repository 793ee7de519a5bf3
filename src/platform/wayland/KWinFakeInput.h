#pragma once

// KWin's fake input (org_kde_kwin_fake_input, version 4 for keys): key and pointer events that
// KWin feeds into its own input path as if a device had made them. KWin offers the global only
// to an executable that a desktop entry names with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
// (resources/quorvane-fake-input.desktop.in); to any other client it is simply not there.
//
// KWin keeps one keyboard state for every device: a modifier the user holds applies to our keys
// too, and a release we post of a key ends that key's press wherever it came from. Not
// thread-safe; the thread of the binding queue. The queue must outlive this object.

#include <cstdint>
#include <memory>

struct org_kde_kwin_fake_input;

namespace quorvane {

class WaylandBindingQueue;

class KWinFakeInput {
public:
    static constexpr const char* interface = "org_kde_kwin_fake_input";
    // keyboard_key came with version 4.
    static constexpr std::uint32_t keysVersion = 4;

    // Binds the global and authenticates as `application` with the user-visible `reason`; none
    // when KWin does not offer it (at a version with keys) to this executable.
    static std::unique_ptr<KWinFakeInput> create(WaylandBindingQueue& queue, const char* application,
                                                 const char* reason);
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    // Each queues one request; the queue's flush sends them. Keys are evdev codes, buttons
    // evdev button codes (0x110 is the left button), positions in compositor coordinates.
    void key(std::uint32_t evdevCode, bool press);
    void pointerMoveTo(double x, double y);
    void button(std::uint32_t evdevButton, bool press);

private:
    explicit KWinFakeInput(org_kde_kwin_fake_input* input) : m_input(input) {}
    org_kde_kwin_fake_input* m_input = nullptr;
};

} // namespace quorvane
