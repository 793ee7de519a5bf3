#pragma once

// A microphone permission that answers as the test says, optionally only when released (to
// hold a recording's start half-way).

#include "core/Async.h"
#include "platform/MicrophonePermission.h"

namespace quorvane::test {

class ScriptedMicrophonePermission final : public MicrophonePermission {
public:
    bool granted = true;
    bool holds = false;
    int requests = 0;

    void release() {
        holds = false;
        m_released.fire();
    }

    QCoro::Task<bool> requestAccess() override {
        requests += 1;
        if (holds) {
            co_await qCoro(&m_released, &AsyncSignal::fired);
        }
        co_return granted;
    }

private:
    AsyncSignal m_released;
};

} // namespace quorvane::test
