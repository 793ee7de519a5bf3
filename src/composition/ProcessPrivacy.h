#pragma once

// The running program holds the backend token and the user's texts and voice in its memory.
// keepMemoryOutOfCoreFiles() sets the process's core file size limit to zero, so a crash leaves
// no core file of it: the kernel writes none, and the crash collectors a core pattern may pipe
// to (systemd-coredump, apport) read the crashed process's limit and keep none either. Only the
// soft limit changes: programs this one starts (the browser) may raise theirs again.
//
// The process stays dumpable on purpose. PR_SET_DUMPABLE 0 would close /proc/<pid>/root to the
// user's own processes, and xdg-desktop-portal opens it to tell a sandboxed caller from a host
// program: it then refuses every call of the process (the appearance read first of all).
//
// Call it first in main(), before anything reads a secret. Returns whether the kernel took it.

namespace quorvane {

bool keepMemoryOutOfCoreFiles();

} // namespace quorvane
