#pragma once

#include <QLatin1String>
#include <QString>
#include <exception>
#include <utility>
#include <vector>

namespace quorvane {

// The one way a failure reaches the user: any error -> a canonical code (the codes the backend
// sends in error bodies and stream events) -> a localized message. Pure functions of their
// argument and the string table; callable from any thread; they never throw.

namespace ErrorCode {
inline constexpr QLatin1String networkUnavailable{"NETWORK_UNAVAILABLE"};
inline constexpr QLatin1String audioLimitExceeded{"AUDIO_LIMIT_EXCEEDED"};
inline constexpr QLatin1String microphoneBusy{"MICROPHONE_BUSY"};
inline constexpr QLatin1String unauthorized{"UNAUTHORIZED"};
inline constexpr QLatin1String rateLimited{"RATE_LIMITED"};
inline constexpr QLatin1String tooManyRequests{"TOO_MANY_REQUESTS"};
inline constexpr QLatin1String modelUnavailable{"MODEL_UNAVAILABLE"};
inline constexpr QLatin1String upstreamTimeout{"UPSTREAM_TIMEOUT"};
inline constexpr QLatin1String serviceUnavailable{"SERVICE_UNAVAILABLE"};
inline constexpr QLatin1String invalidRequest{"INVALID_REQUEST"};
inline constexpr QLatin1String badRequest{"BAD_REQUEST"};
inline constexpr QLatin1String permissionDenied{"PERMISSION_DENIED"};
inline constexpr QLatin1String notFound{"NOT_FOUND"};
inline constexpr QLatin1String conflict{"CONFLICT"};
inline constexpr QLatin1String internalError{"INTERNAL_ERROR"};
} // namespace ErrorCode

// Code -> message key, in lookup order; any other code takes "error.contract.generic".
const std::vector<std::pair<QString, QString>>& errorContractMessageKeys();

// The canonical code of an error. A code the backend sent passes through unchanged; anything not
// recognised is "INTERNAL_ERROR". A null pointer is "INTERNAL_ERROR".
QString errorContractCode(const std::exception_ptr& error);
QString errorContractCode(const std::exception& error);

// The message of a code (compared exactly); unknown codes get the generic message.
QString errorContractMessage(const QString& code);

// What a screen shows for a failure: a transport failure's network message, else the error's own
// localized description when it has one, else the generic message.
QString localizedErrorMessage(const std::exception_ptr& error);
QString localizedErrorMessage(const std::exception& error);

} // namespace quorvane
