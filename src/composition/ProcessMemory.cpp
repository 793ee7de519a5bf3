#include "composition/ProcessMemory.h"

#include <malloc.h>

namespace quorvane {

void limitAllocatorArenas() {
    // The main arena plus one shared by every other thread: the network, keyring, D-Bus and
    // sound threads allocate little, and seldom at the same time.
    mallopt(M_ARENA_MAX, 2);
}

void returnFreedMemory() {
    malloc_trim(0);
}

} // namespace quorvane
