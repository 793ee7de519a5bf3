/*
 * Sorts a caught error into one of a fixed set of analytics categories and gives each category the
 * string that is reported. The two functions are used in turn: first classify the exception, then
 * ask for the raw value.
 */
#include "shared/AnalyticsErrorCategory.h"

#include "core/Error.h"
#include "shared/BackendAPIError.h"

namespace quorvane {

// These strings are reported data, so changing one splits the same failure over two names in the
// results. A value outside the enum gives a null string.
QString rawValue(AnalyticsErrorCategory category) {
    switch (category) {
    case AnalyticsErrorCategory::networkError:
        return QStringLiteral("network_error");
    case AnalyticsErrorCategory::backendInvalidRequest:
        return QStringLiteral("backend_invalid_request");
    case AnalyticsErrorCategory::backendAuthenticationRequired:
        return QStringLiteral("backend_authentication_required");
    case AnalyticsErrorCategory::backendPermissionDenied:
        return QStringLiteral("backend_permission_denied");
    case AnalyticsErrorCategory::backendModelNotAvailable:
        return QStringLiteral("backend_model_not_available");
    case AnalyticsErrorCategory::backendRateLimited:
        return QStringLiteral("backend_rate_limited");
    case AnalyticsErrorCategory::backendServerError:
        return QStringLiteral("backend_server_error");
    case AnalyticsErrorCategory::backendUnknownError:
        return QStringLiteral("backend_unknown_error");
    }
    return {};
}

AnalyticsErrorCategory analyticsErrorCategory(const std::exception_ptr& error) {
    const BackendAPIError* backend = errorAs<BackendAPIError>(error);
    if (!backend) {
        return AnalyticsErrorCategory::backendUnknownError;
    }
    switch (backend->kind()) {
    case BackendAPIError::Kind::coded:
        // The comparison is exact and case-sensitive: "RATE_LIMITED" is a rate limit, while
        // "rate_limited" or any other code falls through to backendServerError.
        if (backend->payload() == QLatin1String("RATE_LIMITED") ||
            backend->payload() == QLatin1String("TOO_MANY_REQUESTS")) {
            return AnalyticsErrorCategory::backendRateLimited;
        }
        return AnalyticsErrorCategory::backendServerError;
    case BackendAPIError::Kind::networkError:
        return AnalyticsErrorCategory::networkError;
    case BackendAPIError::Kind::serverError:
        return AnalyticsErrorCategory::backendServerError;
    case BackendAPIError::Kind::unknownError:
        return AnalyticsErrorCategory::backendUnknownError;
    case BackendAPIError::Kind::invalidRequest:
        return AnalyticsErrorCategory::backendInvalidRequest;
    case BackendAPIError::Kind::authenticationRequired:
        return AnalyticsErrorCategory::backendAuthenticationRequired;
    case BackendAPIError::Kind::permissionDenied:
        return AnalyticsErrorCategory::backendPermissionDenied;
    case BackendAPIError::Kind::modelNotAvailable:
        return AnalyticsErrorCategory::backendModelNotAvailable;
    }
    // Reached only for a kind outside the cases above. With no default in the switch, a compiler
    // can point out a newly added kind.
    return AnalyticsErrorCategory::backendUnknownError;
}

} // namespace quorvane
