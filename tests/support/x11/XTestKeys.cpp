/*
 * Four helpers for key tests: one posts keys, one holds grabs, one finds, activates and watches
 * windows, and one edits the modifier map. Each opens its own connection at construction, to the
 * display DISPLAY names at that moment, and its methods return false, zero or an empty result when
 * that failed. Xlib queues requests and reports errors later, so the code uses XSync to make the
 * server finish before it returns or judges a result. Where errors are expected, it swaps the
 * process-wide error handler and puts the former one back after such a sync.
 */
#include "XTestKeys.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace quorvane::test::x11 {

namespace {
// Used while walking windows of other clients, which may vanish between two requests; Xlib's
// default handler would end the process on the resulting BadWindow.
int quietErrors(Display*, XErrorEvent*) {
    return 0;
}

// An Xlib error handler gets no user pointer, so the code travels through this global;
// KeyGrabber::grab clears it before the request and reads it after the sync.
int lastError = 0;
int recordError(Display*, XErrorEvent* error) {
    lastError = error->error_code;
    return 0;
}
} // namespace

struct XTestKeys::Impl {
    Display* display = XOpenDisplay(nullptr);
    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    // The sync makes the server process the event before this returns, so keys arrive in call
    // order even when another connection acts next. False keeps events already queued on the
    // connection.
    bool post(std::uint32_t keycode, bool press) {
        if (!display || !XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime)) {
            return false;
        }
        XSync(display, False);
        return true;
    }
};

XTestKeys::XTestKeys() : m_impl(std::make_unique<Impl>()) {}
XTestKeys::~XTestKeys() = default;
bool XTestKeys::isOpen() const {
    return m_impl->display != nullptr;
}
bool XTestKeys::press(std::uint32_t keycode) {
    return m_impl->post(keycode, true);
}
bool XTestKeys::release(std::uint32_t keycode) {
    return m_impl->post(keycode, false);
}
// A press that could not be posted is not followed by a release.
bool XTestKeys::tap(std::uint32_t keycode) {
    return press(keycode) && release(keycode);
}
// Carries on after a failed press or release, so that each key still gets its release and none
// stays down; the result is true only if all were posted.
bool XTestKeys::chord(std::initializer_list<std::uint32_t> keycodes) {
    bool ok = true;
    for (auto code : keycodes) {
        ok = press(code) && ok;
    }
    std::vector<std::uint32_t> reversed(keycodes);
    std::reverse(reversed.begin(), reversed.end());
    for (auto code : reversed) {
        ok = release(code) && ok;
    }
    return ok;
}

std::vector<std::uint32_t> XTestKeys::keysDown() {
    std::vector<std::uint32_t> down;
    char keymap[32] = {};
    if (!m_impl->display || !XQueryKeymap(m_impl->display, keymap)) {
        return down;
    }
    // The server returns one bit per keycode, 8 to a byte: keycode 38 is bit 6 of byte 4. Counting
    // starts at 8 because X has no lower keycodes.
    for (std::uint32_t code = 8; code < 256; ++code) {
        if (keymap[code / 8] & (1 << (code % 8))) {
            down.push_back(code);
        }
    }
    return down;
}

std::uint32_t XTestKeys::keycodeOf(const QString& key) {
    // Numbers are tried first, so "9" means keycode 9 and not the digit key, and "300" gives 0
    // without being looked up as a name.
    bool isNumber = false;
    const int number = key.toInt(&isNumber);
    if (isNumber) {
        return number >= 8 && number <= 255 ? static_cast<std::uint32_t>(number) : 0;
    }
    const KeySym symbol = XStringToKeysym(key.toLatin1().constData());
    if (!m_impl->display || symbol == NoSymbol) {
        return 0;
    }
    // This too gives 0 when no key of the current map carries the keysym, so callers have a single
    // value to test for unknown keys.
    return XKeysymToKeycode(m_impl->display, symbol);
}

bool XTestKeys::steps(const QStringList& steps, int holdMs, int gapMs) {
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    for (const QString& step : steps) {
        // A signed step names one key: "+Control_L" presses it, while "+Control_L+v" looks up
        // "Control_L+v" as one name and fails.
        if (step.size() > 1 && (step.startsWith(QLatin1Char('+')) || step.startsWith(QLatin1Char('-')))) {
            const std::uint32_t code = keycodeOf(step.mid(1));
            if (code == 0 || !m_impl->post(code, step.startsWith(QLatin1Char('+')))) {
                return false;
            }
        } else {
            // All names are resolved before anything is posted, so an unknown key late in a chord
            // leaves none of the chord's keys pressed. A plain "v" is a chord of one.
            std::vector<std::uint32_t> codes;
            for (const QString& key : step.split(QLatin1Char('+'))) {
                const std::uint32_t code = keycodeOf(key);
                if (code == 0) {
                    return false;
                }
                codes.push_back(code);
            }
            bool posted = true;
            for (auto code : codes) {
                posted = posted && press(code);
            }
            pause(holdMs);
            // Runs over all the codes even when a press failed, so that the keys already pressed
            // come up again. "Control_L+v" releases v first, then Control_L.
            for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
                posted = release(*code) && posted;
            }
            if (!posted) {
                return false;
            }
        }
        pause(gapMs);
    }
    return true;
}

struct KeyGrabber::Impl {
    Display* display = XOpenDisplay(nullptr);
    // Keycode and modifiers of the grabs the server accepted; releaseAll needs the same pairs to
    // undo them.
    std::vector<std::pair<std::uint32_t, unsigned>> grabs;
    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

KeyGrabber::KeyGrabber() : m_impl(std::make_unique<Impl>()) {}
KeyGrabber::~KeyGrabber() {
    releaseAll();
}

bool KeyGrabber::grab(std::uint32_t keycode, unsigned modifiers) {
    Display* d = m_impl->display;
    if (!d) {
        return false;
    }
    // Delivers errors of earlier requests to the former handler, so that they are not taken for a
    // refusal of this grab.
    XSync(d, False);
    lastError = 0;
    auto previous = XSetErrorHandler(recordError);
    XGrabKey(d, static_cast<int>(keycode), modifiers, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey returns nothing; a refusal, such as BadAccess when another client holds the same
    // combination, arrives as an error. This sync must come before the handler is put back, or the
    // error would miss recordError.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (lastError != 0) {
        return false;
    }
    m_impl->grabs.emplace_back(keycode, modifiers);
    return true;
}

// Forgets the grabs once they are undone, so a repeated call, such as the destructor's, ungrabs
// nothing twice, and grab can be used again afterwards.
void KeyGrabber::releaseAll() {
    Display* d = m_impl->display;
    if (!d) {
        return;
    }
    for (const auto& [keycode, modifiers] : m_impl->grabs) {
        XUngrabKey(d, static_cast<int>(keycode), modifiers, DefaultRootWindow(d));
    }
    m_impl->grabs.clear();
    XSync(d, False);
}

struct KeyObserver::Impl {
    Display* display = XOpenDisplay(nullptr);
    // Grows for the life of the observer; reading the events does not remove them.
    std::vector<Event> events;
    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    // Set by observe; XInput 2 events come as generic events and are told from those of other
    // extensions by this opcode.
    int xiOpcode = 0;
    // The sync brings in what the server has sent so far, and XPending keeps XNextEvent from
    // blocking once the queue is empty. Data fetched with XGetEventData must be freed for each
    // event, whether or not it is a key event.
    void drain() {
        if (!display) {
            return;
        }
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == GenericEvent && event.xcookie.extension == xiOpcode &&
                XGetEventData(display, &event.xcookie)) {
                const int type = event.xcookie.evtype;
                if (type == XI_KeyPress || type == XI_KeyRelease) {
                    const auto* device = static_cast<XIDeviceEvent*>(event.xcookie.data);
                    events.push_back({type == XI_KeyPress, static_cast<std::uint32_t>(device->detail)});
                }
                XFreeEventData(display, &event.xcookie);
            }
        }
    }
};

KeyObserver::KeyObserver() : m_impl(std::make_unique<Impl>()) {}
KeyObserver::~KeyObserver() = default;

unsigned long KeyObserver::focusedWindowOfPid(long pid) {
    Display* d = m_impl->display;
    if (!d) {
        return 0;
    }
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    auto previous = XSetErrorHandler(quietErrors);
    // Zero (no focus) and PointerRoot are not real windows, and the loop below skips both, so the
    // result is then 0.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    unsigned long found = 0;
    // The focus may sit on a child of the client's top-level (GTK's focus window): walk up.
    for (Window window = focus; window > PointerRoot && window != DefaultRootWindow(d) && found == 0;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, hence the
            // cast to unsigned long rather than to a 32-bit type.
            if (count == 1 && format == 32 &&
                static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                // Returns the focused window itself and not the ancestor carrying the pid, since
                // the key events go to the focused one. If window 12 has the focus and its parent
                // 10 has the pid, the result is 12.
                found = focus;
            }
            XFree(data);
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(d, window, &root, &parent, &children, &childCount)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return found;
}

// Searches the window tree depth first from the root and stops at the first viewable window with
// the pid. True means that the request was sent; the window manager may act on it later or not at
// all, so callers have to check the focus themselves.
bool KeyObserver::activateWindowOfPid(long pid) {
    Display* d = m_impl->display;
    if (!d) {
        return false;
    }
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom activeAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    auto previous = XSetErrorHandler(quietErrors);
    bool sent = false;
    std::vector<Window> stack{DefaultRootWindow(d)};
    while (!stack.empty() && !sent) {
        Window window = stack.back();
        stack.pop_back();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attributes{};
        if (XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            const bool mine = count == 1 && format == 32 &&
                              static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            // A window of the process that is not viewable yet is passed over, and the search goes
            // on into its children.
            if (mine && XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable) {
                // Asked as a pager would (source 2): window managers honour it without the
                // focus-stealing checks a starting application gets.
                XEvent message{};
                message.xclient.type = ClientMessage;
                message.xclient.window = window;
                message.xclient.message_type = activeAtom;
                message.xclient.format = 32;
                message.xclient.data.l[0] = 2;
                message.xclient.data.l[1] = CurrentTime;
                // Sent to the root window with the substructure masks, which is where a window
                // manager listens for such requests; the window to activate is named inside the
                // message.
                XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &message);
                sent = true;
                break;
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(d, window, &root, &parent, &children, &childCount)) {
            // XQueryTree lists children from bottom to top, so taking from the end of the stack
            // visits the topmost window first.
            for (unsigned int i = 0; i < childCount; ++i) {
                stack.push_back(children[i]);
            }
            if (children) {
                XFree(children);
            }
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return sent;
}

// Has to succeed before events or sawPress can report anything; keys that went to the window
// earlier are not delivered afterwards.
bool KeyObserver::observe(unsigned long window) {
    Display* d = m_impl->display;
    if (!d || window == 0) {
        return false;
    }
    // XInput 2: a window whose own client selects XI2 key events (GTK does) hands core
    // selections of other clients nothing.
    int event = 0;
    int error = 0;
    if (!XQueryExtension(d, "XInputExtension", &m_impl->xiOpcode, &event, &error)) {
        return false;
    }
    // The client must announce the XInput 2 version it speaks before it uses other XInput 2
    // requests; 2.0 is enough for key events.
    int major = 2;
    int minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    // Master devices only: selecting the slave devices as well would report one keystroke more
    // than once.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, window, &mask, 1);
    XSync(d, False);
    return true;
}

std::vector<KeyObserver::Event> KeyObserver::events() {
    m_impl->drain();
    return m_impl->events;
}

// Looks through the whole history since observe, so a press seen by an earlier call still counts.
bool KeyObserver::sawPress(std::uint32_t keycode) {
    const auto all = events();
    return std::any_of(all.begin(), all.end(),
                       [&](const Event& e) { return e.press && e.keycode == keycode; });
}

struct ModifierMap::Impl {
    Display* display = XOpenDisplay(nullptr);
    // The map as it was at construction, owned here; null after restore, which also makes later
    // moves fail.
    XModifierKeymap* original = nullptr;
    ~Impl() {
        if (original) {
            XFreeModifiermap(original);
        }
        if (display) {
            XCloseDisplay(display);
        }
    }
    bool set(XModifierKeymap* map) {
        // The server answers MappingBusy while a listed key is down; try a few times.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int status = XSetModifierMapping(display, map);
            XSync(display, False);
            if (status == MappingSuccess) {
                return true;
            }
            // Only a busy answer is worth repeating; a refused map would be refused again.
            if (status != MappingBusy) {
                return false;
            }
        }
        return false;
    }
};

ModifierMap::ModifierMap() : m_impl(std::make_unique<Impl>()) {
    if (m_impl->display) {
        m_impl->original = XGetModifierMapping(m_impl->display);
    }
}

ModifierMap::~ModifierMap() {
    restore();
}

bool ModifierMap::moveKeycodes(std::initializer_list<std::uint32_t> keycodes, int modifierIndex) {
    Display* d = m_impl->display;
    if (!d || !m_impl->original) {
        return false;
    }
    // Edits a fresh copy of the current map, so successive moves add up and `original` stays
    // untouched for restore.
    XModifierKeymap* map = XGetModifierMapping(d);
    for (auto code : keycodes) {
        // A keycode can be listed under several modifiers, so it is removed from all eight before
        // it is added to one. Moving 134 from Mod4 to index 2 leaves it acting as Control alone.
        for (int modifier = 0; modifier < 8; ++modifier) {
            map = XDeleteModifiermapEntry(map, static_cast<KeyCode>(code), modifier);
        }
        // The insertion may return a larger map in place of the one passed in, so the result must
        // replace `map`.
        map = XInsertModifiermapEntry(map, static_cast<KeyCode>(code), modifierIndex);
    }
    const bool ok = m_impl->set(map);
    XFreeModifiermap(map);
    return ok;
}

// Does its work once: the cleared pointer turns a second call, such as the destructor's after an
// explicit restore, into a no-op and prevents a double free.
void ModifierMap::restore() {
    if (m_impl->display && m_impl->original) {
        m_impl->set(m_impl->original);
        XFreeModifiermap(m_impl->original);
        m_impl->original = nullptr;
    }
}

} // namespace quorvane::test::x11
