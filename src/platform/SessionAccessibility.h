#pragma once

namespace quorvane {

// What "accessibility trust" means on this desktop: the session lets the program watch every
// key and post keystrokes (an X11 display with the XTest and XInput2 extensions), and the
// assistive-technology bus is switched on so that selections can be read.

// X11 with XTest and XInput 2. Asked of the display once per process; the answer cannot change
// while the session lasts.
bool hasSessionInputAccess();

// org.a11y.Status.IsEnabled on the session's accessibility bus.
bool isAssistiveTechnologyEnabled();
// Asks the session to switch assistive technologies on (sets IsEnabled); true when the request
// was delivered. Applications started afterwards expose their text.
bool enableAssistiveTechnology();

} // namespace quorvane
