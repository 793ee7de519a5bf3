/*
 * Supplies the "nothing known" answers for clients without focus tracking or an object tree, and
 * builds the whole-text read out of the two virtual reads.
 */
#include "platform/AccessibilityClient.h"

namespace quorvane {

std::optional<AccessibleObjectRef> AccessibilityClient::lastFocusedTextElement(std::int64_t) {
    return std::nullopt;
}

QCoro::Task<std::optional<AccessibleTextState>>
AccessibilityClient::readText(AccessibleObjectRef object, std::chrono::milliseconds timeout) {
    // Both reads share one deadline: with 500 ms, a state read taking 120 ms leaves 380 ms for the
    // text.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto stateRead = readTextState(object, timeout);
    std::optional<AccessibleTextState> state = co_await std::move(stateRead);
    if (!state) {
        co_return std::nullopt;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The count goes back in the application's own unit, so no conversion is needed.
    auto textRead = textBetween(object, 0, state->characterCount, left);
    std::optional<QString> text = co_await std::move(textRead);
    if (!text) {
        co_return std::nullopt;
    }
    state->text = *text;
    co_return state;
}

QCoro::Task<AccessibilityClient::Sibling> AccessibilityClient::sibling(AccessibleObjectRef, int,
                                                                       std::chrono::milliseconds) {
    // `known` defaults to true, so this means "no sibling", not "no reply".
    co_return Sibling{};
}

QCoro::Task<std::optional<AccessibleObjectRef>>
AccessibilityClient::embeddedObjectAt(AccessibleObjectRef, std::int64_t, std::chrono::milliseconds) {
    co_return std::nullopt;
}

} // namespace quorvane
