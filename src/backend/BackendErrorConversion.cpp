/*
 * Rethrows a stored exception so that its type selects a handler, which throws the error the
 * services let out.
 */
#include "backend/BackendErrorConversion.h"

#include "core/Error.h"
#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"

#include <QString>

namespace quorvane {

void throwAsBackendError(std::exception_ptr error) {
    try {
        // The pointer must not be null; std::rethrow_exception requires an exception.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const NetworkError& networkError) {
        throw BackendAPIError::fromNetworkError(networkError);
    } catch (const BackendAPIError&) {
        throw;
    } catch (const Error& other) {
        throw BackendAPIError::unknownError(other.localizedDescription());
    } catch (const std::exception& other) {
        throw BackendAPIError::unknownError(QString::fromUtf8(other.what()));
    } catch (...) {
        // A thrown value of some other type offers no text to pass on.
        throw BackendAPIError::unknownError(QString());
    }
}

} // namespace quorvane
