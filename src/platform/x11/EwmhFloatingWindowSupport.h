#pragma once

#include "platform/FloatingWindowSupport.h"

#include <QByteArray>
#include <QHash>
#include <cstdint>

struct xcb_connection_t;

namespace quorvane {

// Floating panels on an EWMH window manager: _NET_WM_STATE (sticky, above, skip taskbar and
// pager) and _NET_WM_DESKTOP "all desktops" before every map; over a full-screen active window
// the panel is made transient for it, since window managers stack a focused full-screen window
// above every "above" window except its own transients. Works on the toolkit's own X
// connection, so our requests reach the server in order with the toolkit's map requests.
// Without an X connection (another platform plugin) it behaves as ToolkitFloatingWindowSupport.
// Main thread.
//
// Under XWayland (a Wayland session, our windows on its X server) the compositor's window
// manager centres, tiles and focuses a managed panel as it maps; the panels are made
// override-redirect instead, which Wayland compositors place exactly, never focus, and let
// clicks through without moving the focus. Wayland compositors always composite.
class EwmhFloatingWindowSupport final : public FloatingWindowSupport {
public:
    enum class Server : std::uint8_t { x11, xwayland };
    explicit EwmhFloatingWindowSupport(Server server = Server::x11);

    void prepareFloatingWindow(QWindow& window) override;
    void raise(QWindow& window) override;
    bool isVisibleOnActiveDesktop(QWindow& window) override;
    bool hasCompositor() override;

private:
    std::uint32_t atom(const char* name);
    std::uint32_t rootWindow() const;
    void sendRootMessage(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5]);

    xcb_connection_t* m_connection = nullptr;
    Server m_server = Server::x11;
    int m_screenNumber = 0;
    QHash<QByteArray, std::uint32_t> m_atoms;
    ToolkitFloatingWindowSupport m_fallback;
};

} // namespace quorvane
