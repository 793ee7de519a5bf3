/*
 * Reads the current limit first, so that lowering the soft value passes the hard one back
 * unchanged.
 */
#include "composition/ProcessPrivacy.h"

#include <sys/resource.h>

namespace quorvane {

bool keepMemoryOutOfCoreFiles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = 0;
    return ::setrlimit(RLIMIT_CORE, &limit) == 0;
}

} // namespace quorvane
