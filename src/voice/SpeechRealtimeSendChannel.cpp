/*
 * Passes frames to the transport in two ways: send lets a failure reach the awaiting caller, while
 * sendAndClose drops it and closes the socket once the attempt has ended.
 */
#include "voice/SpeechRealtimeSendChannel.h"

namespace quorvane {

QCoro::Task<void> SpeechRealtimeSendChannel::send(QByteArray text) {
    // This local copy keeps the transport alive across the await.
    std::shared_ptr<SpeechRealtimeTransporting> transport = m_transport;
    auto sending = transport->send(std::move(text));
    co_await std::move(sending);
}

QCoro::Task<void> SpeechRealtimeSendChannel::sendAndClose(QByteArray text) {
    std::shared_ptr<SpeechRealtimeTransporting> transport = m_transport;
    try {
        auto sending = transport->send(std::move(text));
        co_await std::move(sending);
    } catch (...) {
        // The socket goes either way.
    }
    transport->close();
}

} // namespace quorvane
