#pragma once

#include <QString>
#include <exception>

namespace quorvane {

// The analytics classification of a backend failure; its raw value is reported as "errorCode".
enum class AnalyticsErrorCategory {
    networkError,
    backendInvalidRequest,
    backendAuthenticationRequired,
    backendPermissionDenied,
    backendModelNotAvailable,
    backendRateLimited,
    backendServerError,
    backendUnknownError,
};

QString rawValue(AnalyticsErrorCategory category);

// By the BackendAPIError case; a coded error counts as rate limited only for the exact codes
// "RATE_LIMITED" and "TOO_MANY_REQUESTS". Any other error, cancellation included, is
// backendUnknownError.
AnalyticsErrorCategory analyticsErrorCategory(const std::exception_ptr& error);

} // namespace quorvane
