/*
 * Lists a connection's globals on an event queue of its own and binds proxies that inherit that
 * queue. The constructor does the listing with one roundtrip, after which lookups read m_globals
 * and bind() uses the registry. Later additions and removals reach the list only when this queue
 * is dispatched, which here happens in roundtrip(). A failed start leaves m_queue null, and
 * isAlive() then turns bind(), roundtrip() and flush() into failures.
 */
#include "platform/wayland/WaylandBindingQueue.h"

#include <algorithm>
#include <cerrno>
#include <wayland-client.h>

namespace quorvane {

WaylandBindingQueue::WaylandBindingQueue(wl_display* display) : m_display(display) {
    if (!m_display || wl_display_get_error(m_display) != 0) {
        return;
    }
    m_queue = wl_display_create_queue(m_display);
    // The registry is made through a wrapper on our queue, so its events (and those of what it
    // binds) never reach the default queue that the connection's owner dispatches.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
    // The queue is set on the wrapper before the registry is requested, because a new proxy takes
    // its queue from the object that creates it. Setting it afterwards could let early events land
    // on the default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener listener = {&WaylandBindingQueue::onGlobal,
                                                  &WaylandBindingQueue::onGlobalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    // Fills m_globals before the constructor returns. The result is not needed: after a failure
    // isAlive() reports the dead connection.
    roundtrip();
}

WaylandBindingQueue::~WaylandBindingQueue() {
    if (m_seat) {
        // The release request exists from wl_seat version 5 on. For an older seat only the
        // client's proxy can be dropped.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_seat)) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(m_seat);
        } else {
            wl_seat_destroy(m_seat);
        }
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
    }
    if (m_queue) {
        // Sends the seat's release while the connection is still usable. The queue is destroyed
        // last, after the proxies owned here that were attached to it.
        flush();
        wl_event_queue_destroy(m_queue);
    }
}

void WaylandBindingQueue::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                   std::uint32_t version) {
    static_cast<WaylandBindingQueue*>(data)->m_globals.push_back({name, interface, version});
}

void WaylandBindingQueue::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = static_cast<WaylandBindingQueue*>(data)->m_globals;
    // Only the list entry goes; a proxy already bound to the removed global stays with its owner.
    std::erase_if(globals, [name](const Global& global) { return global.name == name; });
}

bool WaylandBindingQueue::isAlive() const {
    return m_queue && wl_display_get_error(m_display) == 0;
}

const WaylandBindingQueue::Global* WaylandBindingQueue::find(const char* interface) const {
    const auto it = std::find_if(m_globals.begin(), m_globals.end(),
                                 [interface](const Global& global) { return global.interface == interface; });
    // Points into m_globals, so the result holds only until the list next changes, which a
    // roundtrip can cause.
    return it == m_globals.end() ? nullptr : &*it;
}

std::uint32_t WaylandBindingQueue::offeredVersion(const char* interface) const {
    const Global* global = find(interface);
    return global ? global->version : 0;
}

bool WaylandBindingQueue::hasGlobal(const char* interface, std::uint32_t minVersion) const {
    // An interface that is not offered has version 0, which would satisfy a minVersion of 0; the
    // second test rules that out.
    return offeredVersion(interface) >= minVersion && minVersion > 0;
}

void* WaylandBindingQueue::bind(const wl_interface* interface, std::uint32_t version,
                                std::uint32_t minVersion) {
    const Global* global = find(interface->name);
    if (!isAlive() || !global || global->version < minVersion) {
        return nullptr;
    }
    // Binding above the offered version is a protocol error that would end the whole connection,
    // hence the minimum: asking for 5 binds 5 when 7 is offered and 3 when 3 is offered.
    return wl_registry_bind(m_registry, global->name, interface, std::min(version, global->version));
}

wl_seat* WaylandBindingQueue::seat() {
    if (!m_seat) {
        // Asks for no more than the first version with a release request. A failed bind leaves
        // m_seat null, so the next call tries again.
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, WL_SEAT_RELEASE_SINCE_VERSION));
    }
    return m_seat;
}

bool WaylandBindingQueue::roundtrip() {
    return isAlive() && wl_display_roundtrip_queue(m_display, m_queue) >= 0;
}

bool WaylandBindingQueue::flush() {
    if (!isAlive()) {
        return false;
    }
    // A full socket buffer (EAGAIN) still leaves the requests queued in the library; they go out
    // with the next flush, so only a real failure counts.
    return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
}

} // namespace quorvane
