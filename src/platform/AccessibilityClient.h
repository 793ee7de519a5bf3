#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane {

// One accessible object of another application on the assistive-technology bus.
struct AccessibleObjectRef {
    QString busName;
    QString path;
    bool operator==(const AccessibleObjectRef&) const = default;
};

// The element that most recently gained the keyboard focus, as its application announced.
struct AccessibleFocusedElement {
    AccessibleObjectRef object;
    std::optional<std::int64_t> processIdentifier;
};

// Role numbers of the assistive-technology interface used here.
namespace accessible_role {
inline constexpr std::uint32_t passwordText = 40;
inline constexpr std::uint32_t text = 61;
inline constexpr std::uint32_t paragraph = 73;
inline constexpr std::uint32_t entry = 79;
inline constexpr std::uint32_t heading = 83;
inline constexpr std::uint32_t link = 88;
} // namespace accessible_role

struct AccessibleElementDescription {
    std::uint32_t role = 0;
    bool isFocused = false;
    bool isEditable = false;
    bool hasText = false;
};

// What the element's text interface reports. Offsets are in the application's own unit (GTK
// counts code points, Qt UTF-16 units); the length of a text read between two offsets tells
// which.
struct AccessibleTextState {
    // The element's whole text: read by `readText` only, empty from `readTextState`.
    QString text;
    std::int64_t characterCount = 0;
    // (start, end) pairs, start <= end.
    std::vector<std::pair<std::int64_t, std::int64_t>> selections;
    std::optional<std::int64_t> caretOffset;
};

// The desktop's accessibility interface. Main thread; every call is bounded by `timeout` and
// answers "absent" for anything it cannot read.
class AccessibilityClient {
public:
    virtual ~AccessibilityClient() = default;

    // Switches the session's assistive technologies on and starts the focus listener. Returns
    // whether the accessibility bus is reachable.
    virtual bool start() = 0;
    virtual bool isAvailable() = 0;

    virtual std::optional<AccessibleFocusedElement> lastFocusedElement() = 0;

    // The element of `processIdentifier`'s application that last gained the focus with a text
    // interface, or that a search found: a focus event of an object without text (a list cell,
    // a status-bar button) does not replace it. It may have lost the focus since, so a reader
    // checks its state first. A client that listens to no focus keeps none.
    virtual std::optional<AccessibleObjectRef> lastFocusedTextElement(std::int64_t processIdentifier);

    // Looks for the focused text element of `processIdentifier`'s application by walking its
    // tree, at most `maxDepth` deep and `maxVisited` elements: the active window first, and
    // nothing below an element that is not showing (closed menus, hidden panels). Focused
    // elements without a text interface (a tab, a panel cell) are walked through. `truncated`
    // tells whether a limit (or `timeout`) cut the walk short; `applicationOnBus` is false only
    // when the bus answered and named no application of that process.
    struct SearchResult {
        std::optional<AccessibleObjectRef> element;
        bool truncated = false;
        bool applicationOnBus = true;
    };
    virtual QCoro::Task<SearchResult> searchFocusedElement(std::int64_t processIdentifier, int maxDepth,
                                                           int maxVisited,
                                                           std::chrono::milliseconds timeout) = 0;

    virtual QCoro::Task<std::optional<AccessibleElementDescription>>
    describe(AccessibleObjectRef object, std::chrono::milliseconds timeout) = 0;
    // The element's length, selections and caret, without its text: a document may be long, and
    // a reader fetches only the part it uses with `textBetween`.
    virtual QCoro::Task<std::optional<AccessibleTextState>>
    readTextState(AccessibleObjectRef object, std::chrono::milliseconds timeout) = 0;
    // The state with the element's whole text, for a look at what an application shows (a
    // test, a tool); the capture never reads a whole text.
    QCoro::Task<std::optional<AccessibleTextState>> readText(AccessibleObjectRef object,
                                                             std::chrono::milliseconds timeout);
    // The text between two offsets in the application's unit.
    virtual QCoro::Task<std::optional<QString>> textBetween(AccessibleObjectRef object, std::int64_t start,
                                                            std::int64_t end,
                                                            std::chrono::milliseconds timeout) = 0;

    // The object beside `object` in its parent (`step` 1: the next one, -1: the one before), into
    // which a selection may go on (a word processor's paragraphs are objects of their own).
    // `known` is false when the application did not answer; `object` is absent when there is
    // no such sibling. A client that knows no tree has no siblings.
    struct Sibling {
        bool known = true;
        std::optional<AccessibleObjectRef> object;
    };
    virtual QCoro::Task<Sibling> sibling(AccessibleObjectRef object, int step,
                                         std::chrono::milliseconds timeout);

    // The object that the placeholder (U+FFFC) at `offset` of `object`'s text stands for (a
    // rich editor's paragraph, a link), through the element's hypertext links; absent when the
    // application names none. A client that knows no tree knows no such objects.
    virtual QCoro::Task<std::optional<AccessibleObjectRef>>
    embeddedObjectAt(AccessibleObjectRef object, std::int64_t offset, std::chrono::milliseconds timeout);
};

} // namespace quorvane
