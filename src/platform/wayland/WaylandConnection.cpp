/*
 * Runs one libwayland connection inside Qt's event loop. The constructor requests the registry and
 * attaches notifiers to the socket; open() then waits a bounded time for the globals, while
 * openWithoutWaiting() learns of them from a sync callback, and both finish in finishListing().
 * From then on incoming data passes through readAndDispatch(), and outgoing requests leave through
 * flush(), which also runs before the event dispatcher sleeps. Errors in these paths end in
 * fail(), which sets m_lost, the flag that the reading, sending and binding methods check first.
 */
#include "platform/wayland/WaylandConnection.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <wayland-client.h>

namespace quorvane {

namespace {

Q_LOGGING_CATEGORY(lcWayland, "quorvane.wayland")

using Clock = std::chrono::steady_clock;

// libwayland calls straight through this table, so both events need a handler even though neither
// is used.
const wl_seat_listener seatListener = {
    [](void*, wl_seat*, std::uint32_t) {},
    [](void*, wl_seat*, const char*) {},
};

} // namespace

wl_display* WaylandConnection::connectDisplay(const QString& displayName) {
    const QByteArray name = displayName.toLocal8Bit();
    return wl_display_connect(name.isEmpty() ? nullptr : name.constData());
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(const QString& displayName,
                                                           std::chrono::milliseconds timeout) {
    wl_display* display = connectDisplay(displayName);
    if (!display) {
        return nullptr;
    }
    // The connection owns the display from here on, so returning null after a time-out also
    // disconnects it.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // The constructor has already requested the registry, and the compositor answers requests in
    // order. When this later sync is answered, the globals have therefore been announced.
    if (!connection->roundTrip(timeout)) {
        return nullptr;
    }
    connection->finishListing();
    return connection;
}

std::unique_ptr<WaylandConnection> WaylandConnection::openWithoutWaiting(const QString& displayName) {
    wl_display* display = connectDisplay(displayName);
    if (!display) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    static const wl_callback_listener listedListener = {
        [](void* data, wl_callback* callback, std::uint32_t) {
            wl_callback_destroy(callback);
            auto* self = static_cast<WaylandConnection*>(data);
            // Cleared because the callback was just destroyed; the destructor would otherwise
            // destroy it a second time.
            self->m_listing = nullptr;
            self->finishListing();
            // Emitted last, so that slots find the seat bound and the list complete.
            Q_EMIT self->listed();
        },
    };
    connection->m_listing = wl_display_sync(display);
    // The listener gets the raw object pointer, which stays valid when the unique_ptr moves to the
    // caller. If the object dies before the answer, its destructor destroys the callback.
    wl_callback_add_listener(connection->m_listing, &listedListener, connection.get());
    connection->flush();
    return connection;
}

void WaylandConnection::finishListing() {
    // From here on the registry handlers emit globalsChanged(); the first batch of globals stays
    // silent.
    m_listed = true;
    m_seat = bind<wl_seat>(&wl_seat_interface, 7);
    if (m_seat) {
        wl_seat_add_listener(m_seat, &seatListener, nullptr);
    }
}

WaylandConnection::WaylandConnection(wl_display* display) : m_display(display) {
    // Static because libwayland keeps the pointer to the listener and does not copy the table.
    static const wl_registry_listener registryListener = {&WaylandConnection::onGlobal,
                                                          &WaylandConnection::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);

    const int fd = wl_display_get_fd(m_display);
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &WaylandConnection::readAndDispatch);
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so an enabled write notifier would wake the event
    // loop without pause. flush() turns it on when there is something left to send.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &WaylandConnection::flush);
    // Requests made by any code of this thread go out before the thread sleeps, and events a
    // nested read left queued are handled.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        // The hook needs the thread's event dispatcher, so the connection should be opened after
        // the application object exists. Without a dispatcher it is not made, and callers have to
        // flush for themselves.
        m_aboutToBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                 &WaylandConnection::dispatchAndFlush);
    }
}

WaylandConnection::~WaylandConnection() {
    disconnect(m_aboutToBlock);
    if (m_listing) {
        wl_callback_destroy(m_listing);
    }
    if (m_seat) {
        if (versionOf(m_seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(m_seat);
        } else {
            wl_seat_destroy(m_seat);
        }
    }
    // Proxies have to be gone before the display is disconnected. The flush between the two lets
    // the seat's release reach the compositor, and is pointless on a lost connection.
    wl_registry_destroy(m_registry);
    if (!m_lost) {
        wl_display_flush(m_display);
    }
    wl_display_disconnect(m_display);
}

bool WaylandConnection::isConnected() const {
    return !m_lost;
}

bool WaylandConnection::hasGlobal(QStringView interface) const {
    return global(interface).has_value();
}

std::optional<WaylandConnection::Global> WaylandConnection::global(QStringView interface) const {
    const auto found = std::find_if(m_globals.begin(), m_globals.end(),
                                    [&](const Global& global) { return global.interface == interface; });
    return found == m_globals.end() ? std::nullopt : std::optional<Global>(*found);
}

void* WaylandConnection::bind(const wl_interface* interface, std::uint32_t maxVersion) {
    const auto offered = global(QString::fromLatin1(interface->name));
    if (m_lost || !offered) {
        return nullptr;
    }
    // The third limit is the version the interface description was built with; binding higher
    // could bring events it has no entry for. With maxVersion 7, 9 offered and a description at 8,
    // the result is 7; with 5 offered it is 5.
    const std::uint32_t version =
        std::min({maxVersion, offered->version, static_cast<std::uint32_t>(interface->version)});
    return wl_registry_bind(m_registry, offered->name, interface, version);
}

std::uint32_t WaylandConnection::versionOf(const void* proxy) {
    return wl_proxy_get_version(static_cast<wl_proxy*>(const_cast<void*>(proxy)));
}

void WaylandConnection::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    // The name is copied into a QString, as libwayland's string lasts only for the duration of the
    // call.
    self->m_globals.push_back(Global{name, QString::fromLatin1(interface), version});
    if (self->m_listed) {
        Q_EMIT self->globalsChanged();
    }
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->m_globals, [name](const Global& global) { return global.name == name; });
    if (self->m_listed) {
        Q_EMIT self->globalsChanged();
    }
}

void WaylandConnection::flush() {
    if (m_lost) {
        return;
    }
    if (wl_display_flush(m_display) >= 0) {
        // Everything has been sent, so the watch for a writable socket ends. After a partial send
        // the write notifier calls this method again until it gets here.
        m_writable->setEnabled(false);
    } else if (errno == EAGAIN) {
        // The socket is full: send the rest once the compositor has read some.
        m_writable->setEnabled(true);
    } else {
        fail();
    }
}

void WaylandConnection::dispatchAndFlush() {
    if (m_lost) {
        return;
    }
    if (wl_display_dispatch_pending(m_display) < 0) {
        fail();
        return;
    }
    // Comes after dispatching so that requests made by the event handlers go out in the same pass.
    flush();
}

void WaylandConnection::readAndDispatch() {
    if (m_lost) {
        return;
    }
    // The read protocol of libwayland: the queue must be empty before a read may be prepared.
    while (wl_display_prepare_read(m_display) != 0) {
        // A prepare fails while events are still queued, so they are dispatched until it succeeds.
        // An error leaves here with no read prepared, and so nothing to cancel.
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail();
            return;
        }
    }
    // Never blocks: the socket is readable, and an empty read counts as none. A closed socket
    // is an error here, so the notifier cannot fire again and again on it.
    if (wl_display_read_events(m_display) < 0) {
        fail();
        return;
    }
    dispatchAndFlush();
}

// Sends a sync request and pumps the connection by hand until its callback sets the flag. Each
// turn empties the queue, flushes, polls for the time left and reads. A successful prepare must be
// followed by either a read or a cancel, which is why the exits before the read cancel it.
bool WaylandConnection::roundTrip(std::chrono::milliseconds timeout) {
    if (m_lost) {
        return false;
    }
    bool done = false;
    static const wl_callback_listener doneListener = {
        [](void* data, wl_callback* callback, std::uint32_t) {
            *static_cast<bool*>(data) = true;
            wl_callback_destroy(callback);
        },
    };
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &doneListener, &done);
    // A fixed end point, so that unrelated events or interrupted polls do not lengthen the wait.
    const auto deadline = Clock::now() + timeout;
    const int fd = wl_display_get_fd(m_display);
    while (!done && !m_lost) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                fail();
                break;
            }
        }
        // Dispatching in the loop above may already have delivered the answer; polling now could
        // then wait for data that never comes. After a failed dispatch no read is held, so there
        // is none to cancel.
        if (m_lost || done) {
            if (!m_lost) {
                wl_display_cancel_read(m_display);
            }
            break;
        }
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            fail();
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        // The remaining time is cut to whole milliseconds: with 0.4 ms left the count is 0, the
        // poll is skipped and the wait counts as timed out.
        const int ready = left.count() > 0 ? ::poll(&descriptor, 1, static_cast<int>(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            // A signal interrupted the poll; the loop starts over with a fresh prepare and the
            // same deadline.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Reading only queues the events; the dispatch after it runs the callback that sets the
        // flag.
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
            fail();
        }
    }
    if (!done) {
        // Late: the answer may still come, and must not write to this frame's flag.
        wl_callback_destroy(callback);
    }
    return done;
}

void WaylandConnection::fail() {
    if (m_lost) {
        return;
    }
    // Set before the signal so that slots already see isConnected() as false, and so that a nested
    // failure returns at the check above. The display itself stays open until the destructor,
    // which lets owners still destroy their proxies.
    m_lost = true;
    // A closed socket stays readable, so a notifier left on would fire endlessly.
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    const int error = wl_display_get_error(m_display);
    qCWarning(lcWayland) << "the Wayland connection ended:" << qt_error_string(error);
    Q_EMIT connectionLost();
}

} // namespace quorvane
