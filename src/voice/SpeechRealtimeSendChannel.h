#pragma once

// The one way outgoing realtime frames take: calls are handed to the transport in the order
// they are made, so frames leave in that order. Main thread. Shares the transport with the
// client; a send in flight keeps the channel alive (callers hold it in a shared_ptr).

#include "voice/SpeechRealtimeTransporting.h"

#include <QByteArray>
#include <QCoroTask>
#include <memory>

namespace quorvane {

class SpeechRealtimeSendChannel {
public:
    explicit SpeechRealtimeSendChannel(std::shared_ptr<SpeechRealtimeTransporting> transport)
        : m_transport(std::move(transport)) {}

    // Sends `text`; fails as the transport's send does.
    QCoro::Task<void> send(QByteArray text);
    // Sends `text`, ignoring a failure, then closes the socket (1001). Never fails.
    QCoro::Task<void> sendAndClose(QByteArray text);

    const std::shared_ptr<SpeechRealtimeTransporting>& transport() const { return m_transport; }

private:
    std::shared_ptr<SpeechRealtimeTransporting> m_transport;
};

} // namespace quorvane
