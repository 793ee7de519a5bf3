/*
 * Binds KWin's fake input global on the caller's queue, introduces the program to it and turns
 * key, motion and button calls into requests on that one proxy. create() must succeed first, and
 * later calls only queue requests, so the caller flushes the queue to send them.
 */
#include "platform/wayland/KWinFakeInput.h"

#include "fake-input-client-protocol.h"
#include "platform/wayland/WaylandBindingQueue.h"

#include <wayland-client.h>

namespace quorvane {

std::unique_ptr<KWinFakeInput> KWinFakeInput::create(WaylandBindingQueue& queue, const char* application,
                                                     const char* reason) {
    auto* input = static_cast<org_kde_kwin_fake_input*>(
        queue.bind(&org_kde_kwin_fake_input_interface, keysVersion, keysVersion));
    if (!input) {
        return nullptr;
    }
    org_kde_kwin_fake_input_authenticate(input, application, reason);
    // Owned from here on, so a failed roundtrip destroys the proxy on return.
    std::unique_ptr<KWinFakeInput> result(new KWinFakeInput(input));
    // Waits until the compositor has handled the bind and the authentication, so a lost connection
    // shows here, not at the first key.
    if (!queue.roundtrip()) {
        return nullptr;
    }
    return result;
}

KWinFakeInput::~KWinFakeInput() {
    // Version 4 has no destructor request; the object ends with the proxy.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_input));
}

void KWinFakeInput::key(std::uint32_t evdevCode, bool press) {
    org_kde_kwin_fake_input_keyboard_key(
        m_input, evdevCode, press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KWinFakeInput::pointerMoveTo(double x, double y) {
    // Wayland's fixed-point numbers have 8 fraction bits: 10.5 is sent as 2688.
    org_kde_kwin_fake_input_pointer_motion_absolute(m_input, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
}

void KWinFakeInput::button(std::uint32_t evdevButton, bool press) {
    org_kde_kwin_fake_input_button(
        m_input, evdevButton, press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

} // namespace quorvane
