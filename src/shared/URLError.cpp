/*
 * Gives a transport failure the error contract's network-unavailable message, ignoring code and
 * detail.
 */
#include "URLError.h"

#include "shared/ErrorContract.h"

namespace quorvane {

QString URLError::localizedDescription() const {
    return errorContractMessage(ErrorCode::networkUnavailable);
}

} // namespace quorvane
