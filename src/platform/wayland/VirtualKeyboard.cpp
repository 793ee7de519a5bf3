/*
 * Creates a virtual keyboard on the compositor and sends key events through it. Creation checks
 * the seat, the manager global and the local keymap first, then passes the keymap text over in a
 * memory file and confirms with a roundtrip. A local xkb state built from the same keymap follows
 * each key sent, and the modifier masks the compositor receives are read from it. Both sides must
 * therefore see the same keys in the same order.
 */
#include "platform/wayland/VirtualKeyboard.h"

#include "platform/wayland/WaylandBindingQueue.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace quorvane {

namespace {
constexpr std::uint32_t evdevOffset = 8;

// The keymap text in a sealed memory file, as the compositor maps it.
int keymapFile(const std::string& text, std::size_t size) {
    // Sealing has to be allowed at creation; without that flag the F_ADD_SEALS call below would be
    // refused.
    const int fd = memfd_create("quorvane-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, text.c_str() + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        // A write may take only part of the text, so the loop goes on from the first unwritten
        // byte.
        written += static_cast<std::size_t>(n);
    }
    // The seals come last because F_SEAL_WRITE stops our own writes too. F_SEAL_SEAL then freezes
    // the set of seals.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}
} // namespace

std::uint32_t inputEventTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, so the stamp wraps after about 49.7 days of clock time. 12 s
    // and 345678901 ns give 12345.
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(WaylandBindingQueue& queue) {
    wl_seat* seat = queue.seat();
    if (!seat || !queue.hasGlobal(managerInterface)) {
        return nullptr;
    }
    // Held by the smart pointer from the start, so an early return destroys whatever has been made
    // so far; the destructor copes with null members.
    std::unique_ptr<VirtualKeyboard> keyboard(new VirtualKeyboard);
    if (!keyboard->m_keymap.isValid()) {
        return nullptr;
    }
    keyboard->m_state = xkb_state_new(keyboard->m_keymap.keymap());
    const std::string text = keyboard->m_keymap.text();
    if (!keyboard->m_state || text.empty()) {
        return nullptr;
    }
    // The size counts the terminating NUL, as wl_keyboard.keymap hands keymaps out.
    const std::size_t size = text.size() + 1;
    const int fd = keymapFile(text, size);
    if (fd < 0) {
        return nullptr;
    }
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        queue.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager) {
        ::close(fd);
        return nullptr;
    }
    keyboard->m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    // The keymap must go out before the first key: the protocol treats a key sent without one as
    // an error. libwayland duplicates the descriptor while queuing the request, so ours can be
    // closed right after.
    zwp_virtual_keyboard_v1_keymap(keyboard->m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    // The manager is only the keyboard's factory; the keyboard lives on without it.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    // Requests have no direct reply, so a refusal by the compositor shows only as a connection
    // error, which this wait brings to light.
    if (!queue.roundtrip()) {
        return nullptr;
    }
    return keyboard;
}

VirtualKeyboard::~VirtualKeyboard() {
    if (m_keyboard) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    }
    xkb_state_unref(m_state);
}

// Sends the key first and the modifiers second, and the latter only when the state changed. Evdev
// code 29 (left Ctrl) becomes xkb keycode 37 and sets Control in the depressed mask, so a
// modifiers request follows; a plain letter changes no mask and sends the key alone.
void VirtualKeyboard::key(std::uint32_t evdevCode, bool press) {
    const std::uint32_t time = inputEventTime();
    zwp_virtual_keyboard_v1_key(m_keyboard, time, evdevCode,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    const auto changed =
        xkb_state_update_key(m_state, evdevCode + evdevOffset, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed & (XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED |
                   XKB_STATE_LAYOUT_EFFECTIVE)) {
        zwp_virtual_keyboard_v1_modifiers(m_keyboard,
                                          xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
    }
}

} // namespace quorvane
