#include "textio/TextIOPlatform.h"

#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyEventPoster.h"

namespace quorvane::TextIOPlatform {

Pasteboard& pasteboard() {
    static auto* instance = new X11Pasteboard();
    return *instance;
}

KeyEventPoster& keyEventPoster() {
    static auto* instance = new XTestKeyEventPoster();
    return *instance;
}

WindowSystem& windowSystem() {
    static auto* instance = new EwmhWindowSystem();
    return *instance;
}

AccessibilityClient& accessibilityClient() {
    static auto* instance = new AtSpiAccessibilityClient();
    return *instance;
}

} // namespace quorvane::TextIOPlatform
