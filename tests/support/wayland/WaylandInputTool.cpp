// quorvane_wayland_input: stands for the user's physical keyboard and pointer in a Wayland test
// session, as one long-lived device of each (a device that comes and goes makes the seat flap and
// the focused client see a focus-out). On wlroots (sway) it is a virtual keyboard and a virtual
// pointer; on KWin it is fake input, which KWin offers only once a desktop entry names this
// executable (WaylandTestInput installs one); on mutter (GNOME) it is a RemoteDesktop session
// that lives as long as the program.
//
// Commands, one a line on stdin; each answers "ok" once the compositor has handled it, or
// "error <why>":
//   press <key> | release <key> | tap <key>   a key by its xkb keysym name (Super_R, Control_L, v)
//   type <text>                               the text's characters, Shift where "us" needs it
//   move <x> <y>                              the pointer to a position in compositor pixels
//   button <left|right|middle> <press|release>
//   click <x> <y>                             move, then a left press and release
// It prints "ready sway", "ready kwin" or "ready gnome" once its devices exist, and "error <why>"
// and exits 1 when the compositor offers none of them.
#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/VirtualKeyboard.h"
#include "platform/wayland/WaylandBindingQueue.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

using quorvane::KWinFakeInput;
using quorvane::MutterRemoteDesktopSession;
using quorvane::VirtualKeyboard;
using quorvane::WaylandBindingQueue;

constexpr std::uint32_t leftShift = 42;

// The size of the first output's current mode: the extent of a wlroots absolute motion.
struct OutputSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

const wl_output_listener outputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            *static_cast<OutputSize*>(data) = {width, height};
        }
    },
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t) {},
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

class Devices {
public:
    explicit Devices(WaylandBindingQueue& queue) : m_queue(queue) {}

    bool open() {
        m_keyboard = VirtualKeyboard::create(m_queue);
        if (m_keyboard) {
            m_pointer = makeVirtualPointer();
            return m_pointer != nullptr;
        }
        m_fakeInput =
            KWinFakeInput::create(m_queue, "Quorvane tests", "Stands for the user's keyboard and pointer");
        if (m_fakeInput) {
            return true;
        }
        m_mutter = MutterRemoteDesktopSession::start(QDBusConnection::sessionBus());
        // mutter makes the session's keyboard at its first key and its pointer at its first
        // motion, and drops what they carried: a Shift and a step to the side and back make them.
        return m_mutter && m_mutter->key(leftShift, true) && m_mutter->key(leftShift, false) &&
               m_mutter->pointerMotionRelative(1, 0) && m_mutter->pointerMotionRelative(-1, 0) &&
               seatGets(WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
    }
    // False once mutter ended our session (its calls fail silently from then on).
    bool isAlive() const { return !m_mutter || m_mutter->isActive(); }
    const char* kind() const { return m_keyboard ? "sway" : m_fakeInput ? "kwin" : "gnome"; }

    void key(std::uint32_t evdevCode, bool press) {
        if (m_keyboard) {
            m_keyboard->key(evdevCode, press);
        } else if (m_mutter) {
            m_mutter->key(evdevCode, press);
        } else {
            m_fakeInput->key(evdevCode, press);
        }
    }
    void moveTo(std::uint32_t x, std::uint32_t y) {
        if (m_pointer) {
            zwlr_virtual_pointer_v1_motion_absolute(m_pointer, quorvane::inputEventTime(), x, y,
                                                    static_cast<std::uint32_t>(m_output.width),
                                                    static_cast<std::uint32_t>(m_output.height));
            zwlr_virtual_pointer_v1_frame(m_pointer);
        } else if (m_mutter) {
            // Absolute motion needs a screen-cast stream: into the top-left corner, then across.
            m_mutter->pointerMotionRelative(-100000, -100000);
            m_mutter->pointerMotionRelative(x, y);
        } else {
            m_fakeInput->pointerMoveTo(x, y);
        }
    }
    void button(std::uint32_t evdevButton, bool press) {
        if (m_pointer) {
            zwlr_virtual_pointer_v1_button(m_pointer, quorvane::inputEventTime(), evdevButton,
                                           press ? WL_POINTER_BUTTON_STATE_PRESSED
                                                 : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(m_pointer);
        } else if (m_mutter) {
            m_mutter->pointerButton(evdevButton, press);
        } else {
            m_fakeInput->button(evdevButton, press);
        }
    }
    // Where a key name or a character is, in the "us" layout both kinds of device type with.
    const quorvane::UsKeymap& keymap() const { return m_keymap; }

private:
    // mutter tells its clients of the new devices later than it answers the events: a client
    // that came in between (wl-copy, which needs the keyboard focus to take the clipboard without
    // data-control) would meet a seat without them.
    bool seatGets(std::uint32_t wanted) {
        struct Wait {
            std::uint32_t wanted;
            bool has = false;
        } wait{wanted};
        static const wl_seat_listener listener = {
            [](void* data, wl_seat*, std::uint32_t capabilities) {
                auto* w = static_cast<Wait*>(data);
                w->has = (capabilities & w->wanted) == w->wanted;
            },
            [](void*, wl_seat*, const char*) {},
        };
        auto* seat = static_cast<wl_seat*>(m_queue.bind(&wl_seat_interface, WL_SEAT_RELEASE_SINCE_VERSION));
        if (!seat) {
            return false;
        }
        wl_seat_add_listener(seat, &listener, &wait);
        for (int round = 0; round < 100 && !wait.has; ++round) {
            if (!m_queue.roundtrip()) {
                break;
            }
            if (!wait.has) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat)) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat);
        } else {
            wl_seat_destroy(seat);
        }
        return wait.has;
    }

    zwlr_virtual_pointer_v1* makeVirtualPointer() {
        auto* output = static_cast<wl_output*>(m_queue.bind(&wl_output_interface, 2));
        auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            m_queue.bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
        if (!output || !manager) {
            return nullptr;
        }
        wl_output_add_listener(output, &outputListener, &m_output);
        auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, m_queue.seat());
        m_queue.roundtrip();
        return m_output.width > 0 ? pointer : nullptr;
    }

    WaylandBindingQueue& m_queue;
    std::unique_ptr<VirtualKeyboard> m_keyboard;
    std::unique_ptr<KWinFakeInput> m_fakeInput;
    std::unique_ptr<MutterRemoteDesktopSession> m_mutter;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    OutputSize m_output;
    quorvane::UsKeymap m_keymap;
};

std::uint32_t buttonCode(const std::string& name) {
    if (name == "right") {
        return 0x111;
    }
    if (name == "middle") {
        return 0x112;
    }
    return 0x110;
}

// One command; the reason when it cannot be done.
std::string run(Devices& devices, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "press" || verb == "release" || verb == "tap") {
        std::string name;
        in >> name;
        const xkb_keysym_t keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        const auto key = keysym == XKB_KEY_NoSymbol ? std::nullopt : devices.keymap().keyFor(keysym);
        if (!key) {
            return "no key " + name;
        }
        if (verb != "release") {
            devices.key(key->evdevCode, true);
        }
        if (verb != "press") {
            devices.key(key->evdevCode, false);
        }
        return {};
    }
    if (verb == "type") {
        const std::string text = line.size() > 5 ? line.substr(5) : std::string();
        for (unsigned char c : text) {
            const auto key = devices.keymap().keyFor(xkb_utf32_to_keysym(c));
            if (!key) {
                return "no key for a character of " + text;
            }
            if (key->shifted) {
                devices.key(leftShift, true);
            }
            devices.key(key->evdevCode, true);
            devices.key(key->evdevCode, false);
            if (key->shifted) {
                devices.key(leftShift, false);
            }
        }
        return {};
    }
    if (verb == "move" || verb == "click") {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        if (!(in >> x >> y)) {
            return "no position";
        }
        devices.moveTo(x, y);
        if (verb == "click") {
            devices.button(buttonCode("left"), true);
            devices.button(buttonCode("left"), false);
        }
        return {};
    }
    if (verb == "button") {
        std::string name;
        std::string state;
        in >> name >> state;
        devices.button(buttonCode(name), state == "press");
        return {};
    }
    return "unknown command " + verb;
}

} // namespace

int main(int argc, char** argv) {
    // For the session bus (mutter); no event loop runs, every call blocks on its answer.
    QCoreApplication application(argc, argv);
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::printf("error no Wayland display\n");
        return 1;
    }
    int status = 0;
    {
        WaylandBindingQueue queue(display);
        Devices devices(queue);
        if (!devices.open()) {
            std::printf("error none of a virtual keyboard and pointer, fake input or a Mutter RemoteDesktop "
                        "session is offered\n");
            std::fflush(stdout);
            status = 1;
        } else {
            std::printf("ready %s\n", devices.kind());
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
                std::string failure = run(devices, line);
                if (failure.empty() && (!devices.isAlive() || !queue.roundtrip())) {
                    failure = "the compositor connection is lost";
                }
                std::printf("%s\n", failure.empty() ? "ok" : ("error " + failure).c_str());
                std::fflush(stdout);
            }
        }
    }
    wl_display_disconnect(display);
    return status;
}
