#pragma once

// The program's own wiring for a desktop test program: the services under test are the
// instances the composition root makes over the desktop's X11 and AT-SPI implementations.
// Made once on first use, in the normal runtime mode, and kept for the process.

#include "composition/CompositionRoot.h"

namespace quorvane::test {

inline CompositionRoot& sharedCompositionRoot() {
    static CompositionRoot* root = new CompositionRoot(ApplicationRuntimeMode::normal);
    return *root;
}

} // namespace quorvane::test
