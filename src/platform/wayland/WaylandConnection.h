#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

namespace quorvane {

// The program's own connection to the Wayland compositor. The program's windows run on XWayland
// (Qt's connection is an X one), so the protocols only a Wayland client can speak (data-control,
// the virtual keyboard, fake input) go through this connection instead, shared by every
// platform object that needs one.
//
// Thread: the main thread only. Events are read when the socket is readable (a socket notifier)
// and dispatched on the main thread; requests made anywhere on the main thread are flushed before
// its event loop next waits, so callers need not flush themselves.
//
// Ownership: the composition root owns it and keeps it alive longer than every object made from
// it; proxies bound through it belong to whoever bound them and must be destroyed before it.
//
// Errors: a compositor that goes away, or a protocol error, ends the connection: connectionLost
// is emitted once, the socket is no longer watched and isConnected() turns false. Objects made
// from it must treat that as "unavailable"; nothing is dispatched any more.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    struct Global {
        std::uint32_t name = 0;
        QString interface;
        std::uint32_t version = 0;
    };

    // Connects to `displayName` (empty: $WAYLAND_DISPLAY, else "wayland-0") and lists the
    // compositor's globals, waiting for them at most `timeout`. None when there is no compositor
    // or it did not answer in time.
    static std::unique_ptr<WaylandConnection>
    open(const QString& displayName = {}, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Connects without waiting: globals() fills as the compositor names them, and listed() is
    // emitted once it has named them all. For a look the caller must not block on (KWin answers a
    // program its desktop entry names only after it has hashed the program's executable). None
    // when there is no compositor to connect to.
    static std::unique_ptr<WaylandConnection> openWithoutWaiting(const QString& displayName = {});
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool isConnected() const;
    wl_display* display() const { return m_display; }
    wl_registry* registry() const { return m_registry; }

    // The globals the compositor offers now (it may add and remove some at any time).
    const std::vector<Global>& globals() const { return m_globals; }
    bool hasGlobal(QStringView interface) const;
    std::optional<Global> global(QStringView interface) const;

    // Binds the first global offered under `interface`'s name at the lower of `maxVersion` and
    // the offered version; null when it is not offered or the connection is gone. The caller owns
    // the proxy (and gives it a listener when the interface has events).
    void* bind(const wl_interface* interface, std::uint32_t maxVersion);
    template <typename T> T* bind(const wl_interface* interface, std::uint32_t maxVersion) {
        return static_cast<T*>(bind(interface, maxVersion));
    }
    // The version a proxy made by bind() was bound at, from the proxy itself.
    static std::uint32_t versionOf(const void* proxy);

    // The (first) seat, bound at open and owned by the connection: data-control devices and
    // virtual keyboards are made for it. Null when the compositor has none (weston headless).
    wl_seat* seat() const { return m_seat; }

    // Sends the requests made so far. Normally not needed (see above); a request that must
    // leave before the caller continues (one that hands over a file descriptor) calls it.
    void flush();

    // Waits until the compositor has handled every request made so far and its answers are
    // dispatched, for at most `timeout`, on the calling (main) thread. For start-up and tests:
    // events are dispatched from inside this call. False on time-out or a lost connection.
    bool roundTrip(std::chrono::milliseconds timeout);

Q_SIGNALS:
    // The compositor has named all its globals (openWithoutWaiting only). Emitted once.
    void listed();
    // The compositor went away or closed the connection over a protocol error. Emitted once.
    void connectionLost();
    // A global appeared or went away after open().
    void globalsChanged();

private:
    explicit WaylandConnection(wl_display* display);
    static wl_display* connectDisplay(const QString& displayName);
    void finishListing();
    void readAndDispatch();
    void dispatchAndFlush();
    void fail();

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    bool m_listed = false;
    // The first round trip's callback while openWithoutWaiting's answer is awaited.
    wl_callback* m_listing = nullptr;
    bool m_lost = false;
    QSocketNotifier* m_readable = nullptr;
    // Watched only while the socket's buffer is full and requests wait to be sent.
    QSocketNotifier* m_writable = nullptr;
    QMetaObject::Connection m_aboutToBlock;
};

} // namespace quorvane
