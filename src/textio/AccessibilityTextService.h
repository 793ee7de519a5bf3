#pragma once

#include "core/Error.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "textio/FocusedElementSnapshot.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

enum class AccessibilityTextServiceErrorCode : std::uint8_t {
    permissionRequired,
    focusedElementUnavailable,
    selectedTextUnavailable,
    selectionEmpty,
    // The focused element is a password field: nothing of it is read, and no copy is tried.
    secureTextField,
};

class AccessibilityTextServiceError final : public Error {
public:
    explicit AccessibilityTextServiceError(AccessibilityTextServiceErrorCode code) : m_code(code) {}
    AccessibilityTextServiceErrorCode code() const { return m_code; }
    QString localizedDescription() const override;
    bool operator==(const AccessibilityTextServiceError& other) const { return m_code == other.m_code; }

private:
    AccessibilityTextServiceErrorCode m_code;
};

// Reads what the user selected in the focused text element of another application through
// the accessibility interface, with the text around it, converted to UTF-16 positions; nothing
// more of the element's text is fetched. The element is, in this order: the one the focus
// listener last saw; the application's last focused text element, while it still has the focus
// (editors that announce a list cell or a status-bar button); the focused text element a search
// of the application's tree finds. Each is accepted only when its process has the X keyboard
// focus. Placeholders of embedded objects (a rich editor's paragraphs) are read through the
// objects they stand for. Only an element whose role says password is refused
// (secureTextField); one whose role cannot be read in time is unknown, and the copy that follows
// meets the application's own refusal to copy a password field. Main thread; every read is
// asynchronous and bounded, a search that was cut short is not repeated, and the whole capture
// ends within `captureTimeLimit`.
class AccessibilityTextService {
public:
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    using OwnApplicationCapture = std::function<FocusedElementSnapshot(bool allowsEmptySelection)>;

    // `ownApplicationCapture` reads this program's own focused text field, as the composition
    // hands it in; absent: a capture in this program finds no element.
    AccessibilityTextService(AccessibilityClient& client, WindowSystem& windowSystem,
                             OwnApplicationCapture ownApplicationCapture = {});

    // One attempt per entry; each entry is the pause before its attempt.
    std::vector<std::chrono::milliseconds> captureRetryDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(120), std::chrono::milliseconds(250)};
    // Bound of every single accessibility call.
    std::chrono::milliseconds messagingTimeout{1200};
    // Bound of the whole capture; past it the capture ends as "no focused element", and the
    // copy, which takes some 20 ms, still starts well inside half a second after the hot key.
    std::chrono::milliseconds captureTimeLimit{450};
    // Time of the capture that a search leaves for reading what it finds (the element's role
    // and state, its selection and the text around it: some ten round trips to the application).
    std::chrono::milliseconds readingReserve{100};
    // The element's text read around the selection or the caret, on each side, in the
    // element's own unit: the context the model is given and a few characters more, so that the
    // context can begin and end on a character boundary.
    std::int64_t contextLength = selectionContextLength + 16;
    int selectionTreeMaxDepth = 16;
    int selectionTreeMaxVisitedElements = 1500;
    // A selection read across paragraph objects, or through the objects a rich editor's
    // placeholders stand for, covers at most this many of them; a longer one is left to the copy.
    int selectionMaxObjects = 64;
    // Placeholders followed into the objects they stand for, one inside the other.
    int selectionMaxNesting = 6;

    // Replaceable steps (tests).
    Sleep sleep;
    std::int64_t ownProcessIdentifier;
    // Reads the focused text field of this program (the settings window's fields).
    OwnApplicationCapture ownApplicationCapture;
    std::function<std::chrono::steady_clock::time_point()> now;

    // `target` absent: the frontmost application, read anew in every attempt. Throws
    // AccessibilityTextServiceError.
    QCoro::Task<FocusedElementSnapshot>
    captureFocusedElement(std::optional<RunningApplication> target,
                          std::optional<std::vector<std::chrono::milliseconds>> retryDelays,
                          bool searchesElementTree, bool allowsEmptySelection);

private:
    // `partialSelection`: the element holds only part of the selection and the rest could not
    // be read from the objects around it. `secure`: the selection reaches into a password field.
    enum class ReadVerdict { snapshot, caretOnly, embeddedObjects, partialSelection, secure, nothing };
    struct ReadResult {
        ReadVerdict verdict = ReadVerdict::nothing;
        FocusedElementSnapshot snapshot;
    };
    // `nesting`: how many placeholders were followed to reach `element`; an element reached
    // through one holds the whole selection, so its neighbours are not read.
    QCoro::Task<ReadResult> readSnapshot(AccessibleObjectRef element, std::uint32_t role,
                                         bool allowsEmptySelection, std::chrono::milliseconds timeout,
                                         int nesting = 0);
    QCoro::Task<std::optional<QString>> readAcrossSiblings(AccessibleObjectRef element, QString middle,
                                                           bool before, bool after,
                                                           std::chrono::milliseconds timeout);
    // The object behind the placeholder at `offset` of `element`, with its description: none
    // (verdict embeddedObjects) when it cannot be reached or holds no text, verdict secure when it
    // is a password field.
    struct LinkedObject {
        ReadVerdict verdict = ReadVerdict::embeddedObjects;
        std::optional<AccessibleObjectRef> object;
        std::optional<AccessibleElementDescription> description;
    };
    QCoro::Task<LinkedObject> linkedTextObject(AccessibleObjectRef element, std::int64_t offset,
                                               std::chrono::milliseconds timeout);
    // `selected`: the element's text from `start` to `end`, as it reported it.
    QCoro::Task<ReadResult> readThroughLinks(AccessibleObjectRef element, QString selected,
                                             std::int64_t start, std::int64_t end, bool allowsEmptySelection,
                                             std::chrono::milliseconds timeout, int nesting);

    AccessibilityClient& m_client;
    WindowSystem& m_windowSystem;
};

// Offsets of an application that counts code points, moved to UTF-16 units of `text`; none
// when the offset lies outside the text.
std::optional<std::int64_t> utf16OffsetForCodePointOffset(const QString& text, std::int64_t codePoints);

} // namespace quorvane
