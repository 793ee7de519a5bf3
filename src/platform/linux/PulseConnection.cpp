/*
 * Runs one libpulse context on a threaded main loop and makes its asynchronous answers usable from
 * other threads. A Lock comes first, since it also makes the loop without which startLoop() fails.
 * connect() then sleeps until the context is ready or has failed, while connectInBackground()
 * returns without waiting and leaves the news to onContextState. Both keep a ready context and
 * replace a failed one. wait() sleeps in the same way for a single operation.
 */
#include "platform/linux/PulseConnection.h"

namespace quorvane {

namespace {

void signalOperation(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

} // namespace

PulseConnection::PulseConnection(QString clientName) : m_clientName(std::move(clientName)) {}

pa_threaded_mainloop* PulseConnection::ensureLoop() {
    if (!m_loop) {
        m_loop = pa_threaded_mainloop_new();
    }
    return m_loop;
}

// Must run without a Lock held and off the loop's thread, as stopping the loop joins that thread.
PulseConnection::~PulseConnection() {
    if (!m_loop) {
        return;
    }
    if (m_started) {
        // Stopping first means no callback of ours can run while the context goes.
        pa_threaded_mainloop_stop(m_loop);
    }
    dropContext();
    pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::dropContext() {
    if (m_context) {
        // Without this, our own disconnect would come back to onContextState as a failure.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void PulseConnection::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // connect() calls onConnected itself on its caller's thread, so only background contexts are
    // announced here; otherwise it would run twice.
    if (self->m_inBackground) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            if (self->onConnected) {
                self->onConnected(context);
            }
        } else if (!PA_CONTEXT_IS_GOOD(state) && self->onFailed) {
            self->onFailed();
        }
    }
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

bool PulseConnection::startLoop() {
    if (!m_loop) {
        return false;
    }
    if (!m_started) {
        // The lock is taken by the caller; starting the loop under it is allowed.
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            return false;
        }
        pa_threaded_mainloop_set_name(m_loop, "pulse-loop");
        m_started = true;
    }
    return true;
}

// True means only that connecting has begun; the outcome comes through onContextState.
bool PulseConnection::startContext() {
    dropContext();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_clientName.toUtf8().constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.quorvane.app");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quorvane", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        return false;
    }
    pa_context_set_state_callback(m_context, onContextState, this);
    // No autospawn: a missing server is "no devices", never a daemon of our own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

bool PulseConnection::connect() {
    if (!startLoop()) {
        return false;
    }
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        return true;
    }
    // Also reached while a background attempt is still under way: startContext() drops that one
    // and begins afresh.
    m_inBackground = false;
    if (!startContext()) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            dropContext();
            return false;
        }
        // Releases the lock while asleep, so that onContextState can run and signal.
        pa_threaded_mainloop_wait(m_loop);
    }
    if (onConnected) {
        onConnected(m_context);
    }
    return true;
}

PulseConnection::Progress PulseConnection::connectInBackground() {
    if (!startLoop()) {
        return Progress::failed;
    }
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            return Progress::ready;
        }
        if (m_inBackground && PA_CONTEXT_IS_GOOD(state)) {
            return Progress::connecting;
        }
    }
    // Set before the context starts, because its state can already change inside
    // pa_context_connect.
    m_inBackground = true;
    if (!startContext()) {
        return Progress::failed;
    }
    // A server that refuses at once has already said so (onFailed ran).
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        dropContext();
        return Progress::failed;
    }
    return state == PA_CONTEXT_READY ? Progress::ready : Progress::connecting;
}

// Takes over the caller's reference to the operation. It waits in a loop because stream and
// context callbacks signal the same condition. An operation cancelled by a lost connection ends
// the wait with false.
bool PulseConnection::wait(pa_operation* operation) {
    if (!operation) {
        return false;
    }
    pa_operation_set_state_callback(operation, signalOperation, m_loop);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(m_loop);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

// The text is copied, as the original belongs to the list.
QString pulseProperty(const pa_proplist* properties, const char* key) {
    if (!properties) {
        return {};
    }
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace quorvane
