#include "platform/AccessibilityClient.h"

namespace quorvane {

QCoro::Task<AccessibilityClient::Sibling> AccessibilityClient::sibling(AccessibleObjectRef, int,
                                                                       std::chrono::milliseconds) {
    co_return Sibling{};
}

} // namespace quorvane
