/*
 * Serves the clipboard, window and accessibility interfaces from inside the process, without
 * reaching the desktop. Clipboard writes replace one in-memory item list and raise a change count,
 * and the reads and the owner query answer from that list. The accessibility queries complete at
 * once with empty results.
 */
#include "composition/IsolatedPlatform.h"

#include <unistd.h>

namespace quorvane {

QCoro::Task<std::vector<PasteboardItem>> IsolatedPasteboard::readItems(PasteboardReadLimits limits) {
    int representations = 0;
    std::int64_t bytes = 0;
    for (const PasteboardItem& item : m_items) {
        for (const PasteboardRepresentation& representation : item.representations) {
            ++representations;
            bytes += representation.data.size();
        }
    }
    // Both totals run over all items together, and reaching a limit exactly is allowed: items with
    // 2 and 1 representations pass a maximum of 3 but throw at 2. The exception reaches the caller
    // when it awaits the task.
    if (representations > limits.maxRepresentations || bytes > limits.maxBytes) {
        throw PasteboardError(PasteboardError::Kind::limitExceeded);
    }
    // A copy: QCoro moves out of an lvalue handed to co_return, which would empty the stand-in.
    std::vector<PasteboardItem> items = m_items;
    co_return items;
}

// The first UTF-8 representation in item order wins, and empty data still gives an empty string
// rather than nullopt. Any selection other than the clipboard has no text.
QCoro::Task<std::optional<QString>> IsolatedPasteboard::readString(PasteboardSelection selection) {
    if (selection == PasteboardSelection::clipboard) {
        for (const PasteboardItem& item : m_items) {
            for (const PasteboardRepresentation& representation : item.representations) {
                if (representation.type == QLatin1String("UTF8_STRING") ||
                    representation.type == QLatin1String("text/plain;charset=utf-8")) {
                    co_return QString::fromUtf8(representation.data);
                }
            }
        }
    }
    co_return std::nullopt;
}

std::optional<std::int64_t> IsolatedPasteboard::ownerProcessIdentifier(PasteboardSelection selection) {
    // Only this process can fill the list, so it is the owner whenever something is held; writing
    // an empty list leaves no owner.
    if (selection == PasteboardSelection::clipboard && !m_items.empty()) {
        return ::getpid();
    }
    return std::nullopt;
}

bool IsolatedPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    m_items = items;
    // Counts every write, even one that stores the same items or none.
    ++m_changeCount;
    return true;
}

bool IsolatedPasteboard::writeLazyString(const QString& text,
                                         const std::vector<PasteboardRepresentation>& markers,
                                         std::function<void(const PasteboardDataRequest&)>) {
    // Nobody else can ask for the data here, so the string is simply held.
    PasteboardItem item;
    // This type is one that readString looks for, so the text can be read back. The markers join
    // the same item, and the callback is never called.
    item.representations.push_back({QStringLiteral("UTF8_STRING"), text.toUtf8()});
    item.representations.insert(item.representations.end(), markers.begin(), markers.end());
    return writeItems({item});
}

bool IsolatedWindowSystem::isProcessRunning(std::int64_t processIdentifier) {
    return processIdentifier == ::getpid();
}

QCoro::Task<AccessibilityClient::SearchResult>
IsolatedAccessibilityClient::searchFocusedElement(std::int64_t, int, int, std::chrono::milliseconds) {
    // A default result, whatever process or limits were passed.
    co_return SearchResult{};
}

QCoro::Task<std::optional<AccessibleElementDescription>>
IsolatedAccessibilityClient::describe(AccessibleObjectRef, std::chrono::milliseconds) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccessibleTextState>>
IsolatedAccessibilityClient::readTextState(AccessibleObjectRef, std::chrono::milliseconds) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IsolatedAccessibilityClient::textBetween(AccessibleObjectRef,
                                                                             std::int64_t, std::int64_t,
                                                                             std::chrono::milliseconds) {
    co_return std::nullopt;
}

} // namespace quorvane
