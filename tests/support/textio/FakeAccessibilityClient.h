#pragma once

#include "platform/AccessibilityClient.h"

#include <QHash>
#include <functional>

namespace quorvane::test {

// Accessible elements held in memory, with a log of every read.
class FakeAccessibilityClient final : public AccessibilityClient {
public:
    struct Element {
        AccessibleElementDescription description;
        // The state with the whole text; `readTextState` answers it without the text.
        std::optional<AccessibleTextState> text;
        // What the element reports for a range; by default the part of `text` (in the
        // element's unit: code points when `countsCodePoints`) as it arrives over the bus.
        std::function<std::optional<QString>(std::int64_t, std::int64_t)> between;
        bool countsCodePoints = false;
        // The element answers no description (an error or a time-out of its application).
        bool describeFails = false;
    };

    bool start() override { return available; }
    bool isAvailable() override { return available; }
    std::optional<AccessibleFocusedElement> lastFocusedElement() override { return focused; }
    std::optional<AccessibleObjectRef> lastFocusedTextElement(std::int64_t processIdentifier) override {
        return textElements.contains(processIdentifier) ? std::optional(textElements.value(processIdentifier))
                                                        : std::nullopt;
    }
    QCoro::Task<SearchResult> searchFocusedElement(std::int64_t processIdentifier, int maxDepth,
                                                   int maxVisited,
                                                   std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleElementDescription>>
    describe(AccessibleObjectRef object, std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleTextState>> readTextState(AccessibleObjectRef object,
                                                                  std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<QString>> textBetween(AccessibleObjectRef object, std::int64_t start,
                                                    std::int64_t end,
                                                    std::chrono::milliseconds timeout) override;
    QCoro::Task<Sibling> sibling(AccessibleObjectRef object, int step,
                                 std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleObjectRef>>
    embeddedObjectAt(AccessibleObjectRef object, std::int64_t offset,
                     std::chrono::milliseconds timeout) override;

    // An element of `pid` with `text`, `characterCount` set for the element's unit.
    AccessibleObjectRef add(const QString& path, Element element);
    // A focus event, as the real client keeps it: the element becomes the application's text
    // element only when it has a text interface.
    void focus(const AccessibleObjectRef& object, std::int64_t pid) {
        focused = AccessibleFocusedElement{object, pid};
        if (const auto found = elements.constFind(object.path);
            found != elements.constEnd() && found->description.hasText) {
            textElements.insert(pid, object);
        }
    }

    bool available = true;
    std::optional<AccessibleFocusedElement> focused;
    QHash<QString, Element> elements;
    SearchResult searchResult;
    // Each application's last focused text element (kept by `focus` and by a search that
    // finds one, as the real client does).
    QHash<std::int64_t, AccessibleObjectRef> textElements;
    // The objects the placeholders of an element's text stand for: path -> offset -> path.
    QHash<QString, QHash<std::int64_t, QString>> embedded;
    // Paths of objects that share a parent, in order (a document's paragraphs); objects in no
    // row have no siblings. A path in `siblingsUnknown` does not answer for its siblings.
    std::vector<QStringList> siblingRows;
    QStringList siblingsUnknown;
    // Runs inside every call with its time bound (a test's slow application moves its clock).
    std::function<void(std::chrono::milliseconds)> onCall;

    QStringList calls;
    std::vector<std::chrono::milliseconds> timeouts;
};

// Offsets of `text` counted the way GTK does (code points).
std::int64_t codePointLength(const QString& text);

} // namespace quorvane::test
