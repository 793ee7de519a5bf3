#pragma once

#include <exception>

namespace quorvane {

// How every backend service lets an error leave: a cancellation stays a cancellation, a
// NetworkError becomes the BackendAPIError made from it, a BackendAPIError passes unchanged,
// and anything else becomes BackendAPIError::unknownError with its localized description.
[[noreturn]] void throwAsBackendError(std::exception_ptr error);

} // namespace quorvane
