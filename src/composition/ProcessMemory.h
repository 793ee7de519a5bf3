#pragma once

// The tray program spends most of its life idle, so what it holds then is what users see of it.
// glibc's allocator gives each thread that allocates an arena of its own and keeps freed pages
// of the start-up (the settings read, the first window's layout, the keyring read) mapped; the
// two calls below trade a little allocation speed, which a program of this kind does not need,
// for that memory.
//
// limitAllocatorArenas(): first in main(), before any thread starts. returnFreedMemory(): once
// start-up is over (the composition calls it when the first windows have settled). Main thread.

namespace quorvane {

void limitAllocatorArenas();
void returnFreedMemory();

} // namespace quorvane
