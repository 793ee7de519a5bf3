/*
 * Makes one prctl call; any result but 0 returns false.
 */
#include "app/composition/parts/ProcessPrivacy.h"

#include <sys/prctl.h>

namespace quorvane {

bool makeProcessUndumpable() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace quorvane
