#pragma once

// One connection to the PulseAudio server (or PipeWire's pulse server) on a threaded main
// loop of its own. Users hold the loop's lock (Lock) while they touch the context or a stream;
// callbacks of the server run on the loop's thread with the lock already held.
//
// Threads: any thread except the loop's own may call connect(), Lock and wait(). Errors: none
// thrown; connect() answers false when the server cannot be reached. Owned by the Pulse
// implementation that made it; destroying it stops the loop thread first.

#include <pulse/pulseaudio.h>

#include <QString>
#include <functional>

namespace quorvane {

class PulseConnection {
public:
    explicit PulseConnection(QString clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& connection) : m_loop(connection.m_loop) {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // With the lock held: makes sure a ready context exists, making a new one when the previous
    // failed or the server restarted. `onConnected` (set before the first call) runs, lock held,
    // after each new context became ready.
    bool connect();
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }

    // With the lock held: waits until `operation` is done (or cancelled) and releases it.
    // False when there was no operation or it did not complete.
    bool wait(pa_operation* operation);
    // With the lock held: sleeps until a callback calls signal().
    void waitForSignal() { pa_threaded_mainloop_wait(m_loop); }
    // From a callback: wakes whoever waits.
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    std::function<void(pa_context*)> onConnected;

private:
    void dropContext();

    QString m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
};

// The text of a property list entry, empty when absent.
QString pulseProperty(const pa_proplist* properties, const char* key);

} // namespace quorvane
