#pragma once

#include "platform/AccessibilityClient.h"
#include "platform/KeyEventPoster.h"
#include "platform/Pasteboard.h"
#include "platform/WindowSystem.h"

namespace quorvane {

// The desktop's implementations the shared text services use: the X11 clipboard, XTest poster
// and EWMH window system, and the AT-SPI client. Made on first use, main thread, never freed.
namespace TextIOPlatform {
Pasteboard& pasteboard();
KeyEventPoster& keyEventPoster();
WindowSystem& windowSystem();
AccessibilityClient& accessibilityClient();
} // namespace TextIOPlatform

} // namespace quorvane
