#pragma once

// Builds the realtime speech client of each voice session: a WebSocket transport of its own,
// its send channel and history-audio queue, from what the AI service asks for. The composition
// root installs builder() on the AI service. Main thread.

#include "ai/SpeechRealtimeClientInterface.h"
#include "voice/SpeechRealtimeClient.h"

#include <QSslConfiguration>
#include <optional>

namespace quorvane {

class SpeechRealtimeClientFactory {
public:
    struct Options {
        // The backend token, read afresh for every connection; none: no Authorization header.
        SpeechRealtimeClient::TokenReader readToken;
        // The TLS configuration of the realtime socket only (a test adds its CA); verification
        // stays on whatever is given.
        std::optional<QSslConfiguration> tls;
        // Cap of one incoming message.
        qsizetype maxMessageBytes = 1024 * 1024;
        // What writes the upload fallback's file (the composition root's encoder).
        UploadAudioEncoder uploadEncoder;
    };

    static SpeechRealtimeClientBuilder builder(Options options);
};

} // namespace quorvane
