#pragma once

// What /proc tells about another process of this machine, for the window systems that must say
// whether an application is still there and whether it is a terminal. Any thread; nothing throws.

#include <cstdint>

namespace quorvane {

// True while the process exists (also when it belongs to another user).
bool processIsRunning(std::int64_t processIdentifier);

// Whether the process holds the master side of a pseudo-terminal (a terminal emulator, or a
// program with a terminal built in), from its open files. False when they cannot be read.
bool processHoldsPseudoTerminal(std::int64_t processIdentifier);

} // namespace quorvane
