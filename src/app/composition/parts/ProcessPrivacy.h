#pragma once

// The running program holds the backend token and the user's texts and voice in its memory.
// makeProcessUndumpable() (PR_SET_DUMPABLE 0) keeps that memory out of core files (the kernel
// writes none for the process whatever its core size limit; with fs.suid_dumpable at 2 only one
// that root alone may read) and out of reach of other processes of the same user: ptrace,
// /proc/<pid>/mem, maps, smaps, environ, fd and root then need CAP_SYS_PTRACE. /proc/<pid>/cmdline, stat and
// status stay readable, the X server and the session bus still learn the pid from the socket (XRes, AT-SPI,
// GetConnectionUnixProcessID), and programs this one starts are dumpable again after their exec.
// A desktop portal that names its callers by opening /proc/<pid>/root refuses their calls.
//
// Call it first in main(), before anything reads a secret. Main thread; returns whether the
// kernel took it.

namespace quorvane {

bool makeProcessUndumpable();

} // namespace quorvane
