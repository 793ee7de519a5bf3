/*
 * Keeps floating panels on every desktop, above other windows and out of the taskbar, with raw XCB
 * requests on the toolkit's own connection. The four overrides each check that connection first
 * and hand the call to the toolkit fallback when there is none. An unmapped window gets its wishes
 * written into its properties, a mapped one has them requested through messages to the root
 * window, and under XWayland just the override-redirect flag is set. Property reads are blocking
 * round trips, and a failed one reads as an empty list, so a window that has vanished gives an
 * ordinary answer.
 */
#include "platform/x11/EwmhFloatingWindowSupport.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quorvane {

namespace {

// The _NET_WM_DESKTOP value that EWMH reserves for a window shown on every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;
// The EWMH "add" action: it sets the states whatever they were before, so sending it again changes
// nothing.
constexpr std::uint32_t stateAdd = 1;
// EWMH source indication: a pager or similar tool, not a plain application request.
constexpr std::uint32_t sourceTool = 2;

// XCB replies are allocated with malloc, so their owner must release them with free, not delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Reads a property made of 32-bit items, which may be atoms, windows or cardinals. The length 1024
// is counted in 4-byte units, so at most 1024 values come back. A missing property, one of another
// type and a failed request all give an empty vector.
std::vector<std::uint32_t> readAtoms(xcb_connection_t* connection, std::uint32_t window,
                                     std::uint32_t property, std::uint32_t type) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    std::vector<std::uint32_t> values;
    if (!reply || reply->format != 32) {
        return values;
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes here: 8 bytes are 2 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + count);
    return values;
}

} // namespace

// Without a running QGuiApplication, or on another platform plugin, m_connection stays null, and
// that null sends the later calls to the fallback. The connection belongs to the toolkit, so it is
// not closed here.
EwmhFloatingWindowSupport::EwmhFloatingWindowSupport(Server server) : m_server(server) {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        m_connection = x11->connection();
        // The toolkit's windows live on the first screen; separate X screens (not Xinerama
        // outputs) are not supported.
        m_screenNumber = 0;
    }
}

// An atom keeps its value while the server runs, so a name costs one blocking round trip and is
// answered from the cache afterwards.
std::uint32_t EwmhFloatingWindowSupport::atom(const char* name) {
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd()) {
        return *found;
    }
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(key.size()), name),
        nullptr));
    const std::uint32_t value = reply ? reply->atom : 0;
    m_atoms.insert(key, value);
    return value;
}

// Steps to the screen with index m_screenNumber; for 0 the loop does not run and the first screen
// is used.
std::uint32_t EwmhFloatingWindowSupport::rootWindow() const {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    return screens.data ? screens.data->root : 0;
}

// EWMH requests about a window go to the root window, not to the window itself. The two
// substructure masks make the server deliver the event to the window manager, which selects them
// on the root. Nothing is flushed here, so a caller can batch several messages and flush once.
void EwmhFloatingWindowSupport::sendRootMessage(std::uint32_t window, std::uint32_t type,
                                                const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i) {
        event.data.data32[i] = data[i];
    }
    xcb_send_event(m_connection, 0, rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void EwmhFloatingWindowSupport::prepareFloatingWindow(QWindow& window) {
    if (!m_connection) {
        return m_fallback.prepareFloatingWindow(window);
    }
    // winId() creates the native window if there is none yet, so there is an id to set properties
    // on before the first map.
    const auto id = static_cast<std::uint32_t>(window.winId());
    if (m_server == Server::xwayland) {
        // Takes effect at the next map; a window shown already keeps what it was mapped with.
        const std::uint32_t overrideRedirect = 1;
        xcb_change_window_attributes(m_connection, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_flush(m_connection);
        // The hints below are left out: they speak to a window manager, and an override-redirect
        // window is mapped without one.
        return;
    }
    const std::uint32_t wmState = atom("_NET_WM_STATE");
    // The mapped branch sends these by position in the pairs 0-1 and 2-3.
    const std::uint32_t wanted[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_ABOVE"),
                                    atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    if (!window.isVisible()) {
        // A withdrawn window states its wishes in its own properties; the toolkit merges its
        // own states into them when it maps the window.
        std::vector<std::uint32_t> states = readAtoms(m_connection, id, wmState, XCB_ATOM_ATOM);
        // Appends just the states that are absent, so states set by others survive the replacing
        // write and a second call adds nothing. {ABOVE} becomes {ABOVE, STICKY, SKIP_TASKBAR,
        // SKIP_PAGER}.
        for (const std::uint32_t state : wanted) {
            if (std::find(states.begin(), states.end(), state) == states.end()) {
                states.push_back(state);
            }
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, wmState, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    } else {
        // A mapped window asks the window manager.
        sendRootMessage(id, wmState, {stateAdd, wanted[0], wanted[1], sourceTool, 0});
        // One _NET_WM_STATE message has room for two states, so four states take two messages.
        sendRootMessage(id, wmState, {stateAdd, wanted[2], wanted[3], sourceTool, 0});
        // The layout differs from the state message: the desktop comes first and the source
        // indication second.
        sendRootMessage(id, atom("_NET_WM_DESKTOP"), {allDesktops, sourceTool, 0, 0, 0});
    }
    // XCB only buffers requests; without a flush they would wait until something else is sent on
    // the connection.
    xcb_flush(m_connection);
}

void EwmhFloatingWindowSupport::raise(QWindow& window) {
    if (!m_connection) {
        return m_fallback.raise(window);
    }
    const auto id = static_cast<std::uint32_t>(window.winId());
    const std::uint32_t root = rootWindow();
    const auto active = readAtoms(m_connection, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    std::uint32_t fullScreenOwner = 0;
    // A zero means that no window is active, and the panel must not become transient for itself.
    if (!active.empty() && active.front() != 0 && active.front() != id) {
        const auto states = readAtoms(m_connection, active.front(), atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        if (std::find(states.begin(), states.end(), atom("_NET_WM_STATE_FULLSCREEN")) != states.end()) {
            fullScreenOwner = active.front();
        }
    }
    if (fullScreenOwner) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &fullScreenOwner);
    }
    // With no sibling named in the mask, "above" means the top of the whole stack. The request
    // follows the transient change, so the window manager learns of the relation before it
    // restacks.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(m_connection);
}

bool EwmhFloatingWindowSupport::isVisibleOnActiveDesktop(QWindow& window) {
    if (!m_connection) {
        return m_fallback.isVisibleOnActiveDesktop(window);
    }
    // Asked before winId(), which would create a native window just to answer this question.
    if (!window.handle()) {
        return false;
    }
    const auto id = static_cast<std::uint32_t>(window.winId());
    // The reply comes after the server has handled every request we sent before it.
    xcb_flush(m_connection);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, id), nullptr));
    // Viewable is stricter than mapped: the ancestors, such as a window manager's frame, must be
    // mapped too.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return false;
    }
    const auto desktop = readAtoms(m_connection, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    // A window without the property is tied to no particular desktop and counts as visible.
    if (desktop.empty() || desktop.front() == allDesktops) {
        return true;
    }
    const auto current =
        readAtoms(m_connection, rootWindow(), atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    // A window on desktop 2 while desktop 0 is current gives false; when no current desktop is
    // published, the map state alone decides.
    return current.empty() || current.front() == desktop.front();
}

bool EwmhFloatingWindowSupport::hasCompositor() {
    if (!m_connection) {
        return m_fallback.hasCompositor();
    }
    if (m_server == Server::xwayland) {
        return true;
    }
    // A compositing manager announces itself by owning a selection named after its screen,
    // _NET_WM_CM_S0 for screen 0. The owner is asked for on each call, so a compositor that starts
    // or ends later is noticed.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screenNumber);
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom(name.constData())), nullptr));
    return owner && owner->owner != 0;
}

} // namespace quorvane
