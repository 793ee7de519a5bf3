/*
 * Chooses the user-facing text of a realtime speech error from its kind, mostly through the shared
 * error contract.
 */
#include "SpeechRealtimeClientError.h"

#include "core/Localization.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"

namespace quorvane {

QString SpeechRealtimeClientError::localizedDescription() const {
    switch (m_kind) {
    // The event has no HTTP status, so a fixed 500 is passed with its code, which may be none;
    // m_message is left out.
    case Kind::server:
        // Described as the backend would describe a failed request carrying the event's code.
        return BackendAPIError::fromStatus(500, QString(), m_code).localizedDescription();
    case Kind::invalidURL:
        return errorContractMessage(ErrorCode::invalidRequest);
    case Kind::notConnected:
        return errorContractMessage(ErrorCode::networkUnavailable);
    case Kind::emptyResult:
    case Kind::cancelled:
        return {};
    case Kind::bufferLimitExceeded:
        return L(QStringLiteral("error.contract.audio_limit"));
    case Kind::responseTimedOut:
        return errorContractMessage(ErrorCode::upstreamTimeout);
    }
    // Only a value outside the enum gets here.
    return {};
}

} // namespace quorvane
