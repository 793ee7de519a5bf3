#pragma once

// The program's small windows that tell the user something unasked-for or at the end of a
// request (a notice, the outcome of an update check) stand at the top right of the primary
// screen. Several may show at once: they stand there one below the other, in the order they
// came, so none ever covers another.
//
// Main thread only (it asks the toolkit for its windows and screens). Nothing throws.

class QWidget;

namespace quorvane::cornerWindows {

// Makes `window` (a top-level window) one of them and lays out all that show: call it before
// each show and after each change of its size. Windows shown already keep their order, one that
// is not shown yet comes last, and each stands below the one before it.
void place(QWidget& window);

} // namespace quorvane::cornerWindows
