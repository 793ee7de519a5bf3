#include "platform/AccessibilityClient.h"

namespace quorvane {

std::optional<AccessibleObjectRef> AccessibilityClient::lastFocusedTextElement(std::int64_t) {
    return std::nullopt;
}

QCoro::Task<AccessibilityClient::Sibling> AccessibilityClient::sibling(AccessibleObjectRef, int,
                                                                       std::chrono::milliseconds) {
    co_return Sibling{};
}

QCoro::Task<std::optional<AccessibleObjectRef>>
AccessibilityClient::embeddedObjectAt(AccessibleObjectRef, std::int64_t, std::chrono::milliseconds) {
    co_return std::nullopt;
}

} // namespace quorvane
