#pragma once

// One connection to the PulseAudio server (or PipeWire's pulse server) on a threaded main
// loop of its own. Users hold the loop's lock (Lock) while they touch the context or a stream;
// callbacks of the server run on the loop's thread with the lock already held.
//
// Threads: any thread except the loop's own may call connect(), Lock and wait(); a caller that
// must not wait for the server (the main thread) uses connectInBackground(). Errors: none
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
        // Without a loop (no sound server library) there is nothing to guard.
        explicit Lock(PulseConnection& connection) : m_loop(connection.ensureLoop()) {
            if (m_loop) {
                pa_threaded_mainloop_lock(m_loop);
            }
        }
        ~Lock() {
            if (m_loop) {
                pa_threaded_mainloop_unlock(m_loop);
            }
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // With the lock held: makes sure a ready context exists, making a new one when the previous
    // failed or the server restarted. `onConnected` (set before the first call) runs, lock held,
    // after each new context became ready.
    bool connect();
    // With the lock held: like connect(), but never waits for the server, which may accept the
    // connection and then not answer for a long time. Starts a new context when there is none or
    // the last one failed, and says how far it is. Once a context started here is ready,
    // `onConnected` runs on the loop's thread (lock held); once it failed, `onFailed` does.
    enum class Progress { ready, connecting, failed };
    Progress connectInBackground();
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
    std::function<void()> onFailed;

private:
    // The loop is made at the first use, not with the connection: making it loads the sound
    // server's library, which a run that never plays or records does not need.
    pa_threaded_mainloop* ensureLoop();
    static void onContextState(pa_context* context, void* userdata);
    bool startLoop();
    // A new context connecting to the server; false when none could be started.
    bool startContext();
    void dropContext();

    QString m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    // Whether the context was started by connectInBackground(): its state changes are announced.
    bool m_inBackground = false;
};

// The text of a property list entry, empty when absent.
QString pulseProperty(const pa_proplist* properties, const char* key);

} // namespace quorvane
