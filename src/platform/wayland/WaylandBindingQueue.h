#pragma once

// A private event queue on a Wayland connection, with the registry's globals as a roundtrip on it
// saw them: for clients that bind a few globals and then only send requests (the key posters, the
// test input devices). Everything bound through it answers on this queue, never on the
// connection's default one, so it works beside whatever dispatches the connection (the
// connection is not owned and must outlive this object). Use it on the thread that dispatches the
// connection. A dead connection (a protocol error, the compositor gone) makes every call fail.

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_interface;
struct wl_registry;
struct wl_seat;

namespace quorvane {

class WaylandBindingQueue {
public:
    explicit WaylandBindingQueue(wl_display* display);
    ~WaylandBindingQueue();
    WaylandBindingQueue(const WaylandBindingQueue&) = delete;
    WaylandBindingQueue& operator=(const WaylandBindingQueue&) = delete;

    wl_display* display() const { return m_display; }
    // The connection is there and has had no error.
    bool isAlive() const;
    // Whether the registry offered `interface` at `minVersion` or higher.
    bool hasGlobal(const char* interface, std::uint32_t minVersion = 1) const;
    // The version the registry offers `interface` at; 0 when not offered.
    std::uint32_t offeredVersion(const char* interface) const;
    // Binds the first global of `interface` at the lower of `version` and the one offered; null
    // when it is not offered at `minVersion` or higher. The caller owns the proxy.
    void* bind(const wl_interface* interface, std::uint32_t version, std::uint32_t minVersion = 1);
    // The first seat, bound once and owned here; null without one.
    wl_seat* seat();

    // Waits until the compositor has handled every request sent so far, dispatching this queue.
    bool roundtrip();
    // Sends the requests written so far. False when the connection is dead.
    bool flush();

private:
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    const Global* find(const char* interface) const;

    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
};

} // namespace quorvane
