/*
 * Maps the fixed options and one session's configuration onto socket options, wraps these in a new
 * transport and hands it to a new client, so no two clients share a socket.
 */
#include "voice/SpeechRealtimeClientFactory.h"

#include "voice/WebSocketSpeechRealtimeTransport.h"

namespace quorvane {

SpeechRealtimeClientBuilder SpeechRealtimeClientFactory::builder(Options options) {
    return [options](const SpeechRealtimeClientConfiguration& configuration)
               -> std::shared_ptr<SpeechRealtimeClientInterface> {
        WebSocketConnection::Options socket;
        socket.handshakeTimeout = configuration.requestTimeout;
        socket.lifetime = configuration.resourceTimeout;
        socket.maxMessageBytes = options.maxMessageBytes;
        socket.tls = options.tls;
        auto transport = std::make_shared<WebSocketSpeechRealtimeTransport>(socket);
        // The captured options are const here, so each client receives its own copies of both
        // callbacks.
        return std::make_shared<SpeechRealtimeClient>(configuration, std::move(transport), options.readToken,
                                                      options.uploadEncoder);
    };
}

} // namespace quorvane
