#include "textio/AccessibilityTextService.h"

#include "core/Async.h"
#include "core/Localization.h"

#include <algorithm>
#include <unistd.h>

namespace quorvane {

using std::chrono::milliseconds;

bool isBlankText(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString AccessibilityTextServiceError::localizedDescription() const {
    switch (m_code) {
    case AccessibilityTextServiceErrorCode::permissionRequired:
        return L(QStringLiteral("mac.error.accessibility.permission_required"));
    case AccessibilityTextServiceErrorCode::focusedElementUnavailable:
        return L(QStringLiteral("mac.error.accessibility.focused_element_unavailable"));
    case AccessibilityTextServiceErrorCode::secureTextField:
        return L(QStringLiteral("mac.error.accessibility.secure_text_field"));
    case AccessibilityTextServiceErrorCode::selectedTextUnavailable:
    case AccessibilityTextServiceErrorCode::selectionEmpty:
        break;
    }
    return L(QStringLiteral("mac.error.accessibility.selected_text_unavailable"));
}

std::optional<std::int64_t> utf16OffsetForCodePointOffset(const QString& text, std::int64_t codePoints) {
    if (codePoints < 0) {
        return std::nullopt;
    }
    std::int64_t seen = 0;
    qsizetype i = 0;
    while (seen < codePoints) {
        if (i >= text.size()) {
            return std::nullopt;
        }
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++seen;
    }
    return i;
}

namespace {

std::int64_t codePointCount(const QString& text) {
    std::int64_t count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) {
            ++count;
        }
    }
    return count;
}

bool isSurrogatePairAt(const QString& text, qsizetype i);

enum class OffsetUnit { utf16, codePoints, unknown };

// GTK reports offsets in code points, Qt in UTF-16 units; the element's character count tells
// which one this element uses (both agree for text without surrogate pairs).
OffsetUnit offsetUnitOf(const QString& text, std::int64_t characterCount) {
    if (characterCount == text.size()) {
        return OffsetUnit::utf16;
    }
    if (characterCount == codePointCount(text)) {
        return OffsetUnit::codePoints;
    }
    return OffsetUnit::unknown;
}

std::optional<std::int64_t> toUtf16(const QString& text, OffsetUnit unit, std::int64_t offset) {
    switch (unit) {
    case OffsetUnit::utf16:
        // A position inside a surrogate pair names no character boundary.
        if (offset < 0 || offset > text.size() || (offset > 0 && isSurrogatePairAt(text, offset - 1))) {
            return std::nullopt;
        }
        return offset;
    case OffsetUnit::codePoints:
        return utf16OffsetForCodePointOffset(text, offset);
    case OffsetUnit::unknown:
        break;
    }
    return std::nullopt;
}

constexpr char16_t objectReplacementCharacter = 0xFFFC;
constexpr char16_t zeroWidthNoBreakSpace = 0xFEFF;

bool isSurrogatePairAt(const QString& text, qsizetype i) {
    return i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
}

// Browsers pad every character outside the BMP with a U+FEFF, so that their offsets, counted in
// characters of the padded text, are UTF-16 positions of the real text. Recognised when every
// such character carries the padding.
bool isPaddedOutsideBmp(const QString& text) {
    bool padded = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSurrogatePairAt(text, i)) {
            if (i + 2 >= text.size() || text.at(i + 2) != QChar(zeroWidthNoBreakSpace)) {
                return false;
            }
            padded = true;
            i += 2;
        }
    }
    return padded;
}

QString withoutPadding(const QString& text) {
    QString stripped;
    stripped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        stripped.append(text.at(i));
        if (isSurrogatePairAt(text, i)) {
            stripped.append(text.at(i + 1));
            i += 1;
            if (i + 1 < text.size() && text.at(i + 1) == QChar(zeroWidthNoBreakSpace)) {
                i += 1;
            }
        }
    }
    return stripped;
}

// A part of an element's text as the user sees it, without a browser's padding; `length` is the
// part's length in the element's unit.
QString unpadded(const QString& text, std::int64_t length) {
    return offsetUnitOf(text, length) == OffsetUnit::codePoints && isPaddedOutsideBmp(text)
               ? withoutPadding(text)
               : text;
}

// The part of an element's text a capture reads: the selection (or the caret) and the text
// around it, in UTF-16 units without a browser's padding.
struct TextWindow {
    QString text;
    // The element's offset of the first character of `text`.
    std::int64_t start = 0;
    // How the element's offsets count from `start` into `text`.
    OffsetUnit unit = OffsetUnit::utf16;

    std::optional<std::int64_t> position(std::int64_t offset) const {
        return toUtf16(text, unit, offset - start);
    }
};

// The element's text from `context` before `start` to `context` after `end` (offsets and
// lengths in the element's unit); none when the element does not answer, or answers a text
// whose length fits neither unit.
QCoro::Task<std::optional<TextWindow>>
readTextWindow(AccessibilityClient& client, AccessibleObjectRef element, std::int64_t characterCount,
               std::int64_t start, std::int64_t end, std::int64_t context, milliseconds timeout) {
    const std::int64_t from = std::max<std::int64_t>(0, start - context);
    const std::int64_t to = std::min(characterCount, end + context);
    if (from > start || to < end) {
        co_return std::nullopt;
    }
    auto textRead = client.textBetween(element, from, to, timeout);
    const std::optional<QString> read = co_await std::move(textRead);
    if (!read) {
        co_return std::nullopt;
    }
    TextWindow window;
    window.text = *read;
    window.start = from;
    window.unit = offsetUnitOf(*read, to - from);
    if (window.unit == OffsetUnit::unknown && to > from) {
        // A text that begins with U+FEFF (a browser's padding, where the read begins inside a
        // character outside the BMP) arrives without it: the bus's UTF-8 decoder takes it for a
        // byte-order mark.
        window.start = from + 1;
        window.unit = offsetUnitOf(*read, to - window.start);
    }
    if (window.unit == OffsetUnit::unknown) {
        co_return std::nullopt;
    }
    // Where the read cuts the text it may cut a character in two. Half of an application's
    // surrogate pair comes over the bus as '?': a '?' at a cut is left out (a real one with it,
    // farther out than the context the model is given), so that the text is the element's own.
    // A browser's character outside the BMP parted from the padding after it is left out too,
    // so that the padding is recognised. Either takes one offset of the element's unit.
    QString& text = window.text;
    const bool cutBefore = window.start > 0 && window.start < start;
    const bool cutAfter = to < characterCount && to > end;
    if (window.unit == OffsetUnit::utf16) {
        const auto isHalf = [](QChar c) { return c.isSurrogate() || c == QLatin1Char('?'); };
        if (cutBefore && !text.isEmpty() && isHalf(text.front()) && !isSurrogatePairAt(text, 0)) {
            text.remove(0, 1);
            window.start += 1;
        }
        if (cutAfter && !text.isEmpty() && isHalf(text.back()) &&
            !(text.size() >= 2 && isSurrogatePairAt(text, text.size() - 2))) {
            text.chop(1);
        }
    } else if (cutAfter && text.size() >= 2 && isSurrogatePairAt(text, text.size() - 2)) {
        text.chop(2);
    }
    if (window.unit == OffsetUnit::codePoints && isPaddedOutsideBmp(text)) {
        text = withoutPadding(text);
        window.unit = OffsetUnit::utf16;
    }
    co_return window;
}

[[noreturn]] void fail(AccessibilityTextServiceErrorCode code) {
    throw AccessibilityTextServiceError(code);
}

} // namespace

AccessibilityTextService::AccessibilityTextService(AccessibilityClient& client, WindowSystem& windowSystem,
                                                   OwnApplicationCapture ownCapture)
    : sleep([](milliseconds duration) { return sleepFor(duration); }), ownProcessIdentifier(::getpid()),
      ownApplicationCapture(
          ownCapture ? std::move(ownCapture) : OwnApplicationCapture([](bool) -> FocusedElementSnapshot {
              fail(AccessibilityTextServiceErrorCode::focusedElementUnavailable);
          })),
      now([] { return std::chrono::steady_clock::now(); }), m_client(client), m_windowSystem(windowSystem) {}

// A word processor that makes each paragraph an object of its own gives each only its part of
// a selection across paragraphs. The parts are read from the objects before and after, for as
// long as each one's selection runs on from the edge that faces the last; none when that
// cannot be told for sure (an object that does not answer, an empty paragraph, a placeholder,
// a selection that runs on past the last object), so the copy reads the selection instead.
QCoro::Task<std::optional<QString>> AccessibilityTextService::readAcrossSiblings(AccessibleObjectRef element,
                                                                                 QString middle, bool before,
                                                                                 bool after,
                                                                                 milliseconds timeout) {
    const auto deadline = now() + timeout;
    auto left = [&] {
        return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - now()));
    };
    QString whole = middle;
    int objects = 1;
    for (const int step : {-1, 1}) {
        if ((step < 0 && !before) || (step > 0 && !after)) {
            continue;
        }
        AccessibleObjectRef current = element;
        for (;;) {
            if (++objects > selectionMaxObjects || left() <= milliseconds(0)) {
                co_return std::nullopt;
            }
            auto siblingRead = m_client.sibling(current, step, left());
            const AccessibilityClient::Sibling next = co_await std::move(siblingRead);
            if (!next.known) {
                co_return std::nullopt;
            }
            if (!next.object) {
                // The selection runs on to the last object there is: the document may go on in
                // objects the application does not make (Writer makes them only for the
                // paragraphs in view), so where the selection ends cannot be told.
                co_return std::nullopt;
            }
            auto descriptionRead = m_client.describe(*next.object, left());
            const auto description = co_await std::move(descriptionRead);
            if (!description || description->role == accessible_role::passwordText) {
                co_return std::nullopt;
            }
            if (!description->hasText) {
                break; // a selection does not go on into an object without text
            }
            auto stateRead = m_client.readTextState(*next.object, left());
            const auto state = co_await std::move(stateRead);
            if (!state || state->characterCount <= 0) {
                // An empty paragraph shows no selection even inside one.
                co_return std::nullopt;
            }
            const std::int64_t count = state->characterCount;
            const auto part =
                std::find_if(state->selections.begin(), state->selections.end(), [&](const auto& s) {
                    return s.first != s.second && (step > 0 ? s.first <= 0 : s.second >= count);
                });
            if (part == state->selections.end()) {
                break;
            }
            auto partRead = m_client.textBetween(*next.object, part->first, part->second, left());
            const std::optional<QString> partText = co_await std::move(partRead);
            if (!partText || partText->contains(QChar(objectReplacementCharacter))) {
                co_return std::nullopt;
            }
            const QString words = unpadded(*partText, part->second - part->first);
            whole = step > 0 ? whole + QLatin1Char('\n') + words : words + QLatin1Char('\n') + whole;
            const bool runsOn = step > 0 ? part->second >= count : part->first <= 0;
            if (!runsOn) {
                break;
            }
            current = *next.object;
        }
    }
    co_return whole;
}

QCoro::Task<AccessibilityTextService::LinkedObject>
AccessibilityTextService::linkedTextObject(AccessibleObjectRef element, std::int64_t offset,
                                           milliseconds timeout) {
    const auto deadline = now() + timeout;
    LinkedObject linked;
    auto objectRead = m_client.embeddedObjectAt(element, offset, timeout);
    linked.object = co_await std::move(objectRead);
    if (!linked.object) {
        co_return linked;
    }
    const auto left = std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - now()));
    auto descriptionRead = m_client.describe(*linked.object, left);
    linked.description = co_await std::move(descriptionRead);
    if (linked.description && linked.description->role == accessible_role::passwordText) {
        linked.verdict = ReadVerdict::secure;
    } else if (linked.description && linked.description->hasText) {
        linked.verdict = ReadVerdict::snapshot;
    }
    co_return linked;
}

// A rich editor or a page stands for each paragraph (and link, and image) with a placeholder
// whose object holds the words. A selection inside one placeholder is that object's own
// selection, read with its range as if the object had the focus. A selection across several is
// put together from the objects' selected parts (the first from its selection on, the last up
// to its selection's end, those between whole), paragraphs one line each; it has no range.
// Anything that cannot be told for sure (a placeholder without its object, an edge object that
// shows no selection, an image) leaves the selection to the copy.
QCoro::Task<AccessibilityTextService::ReadResult>
AccessibilityTextService::readThroughLinks(AccessibleObjectRef element, QString selected, std::int64_t start,
                                           std::int64_t end, bool allowsEmptySelection, milliseconds timeout,
                                           int nesting) {
    ReadResult unreadable;
    unreadable.verdict = ReadVerdict::embeddedObjects;
    if (nesting >= selectionMaxNesting) {
        co_return unreadable;
    }
    const auto deadline = now() + timeout;
    auto left = [&] {
        return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - now()));
    };
    const OffsetUnit unit = offsetUnitOf(selected, end - start);
    if (unit == OffsetUnit::unknown) {
        co_return unreadable;
    }
    auto characterAt = [&](std::int64_t offset) -> std::optional<QString> {
        const auto from = toUtf16(selected, unit, offset - start);
        const auto to = toUtf16(selected, unit, offset + 1 - start);
        if (!from || !to || *to <= *from) {
            return std::nullopt;
        }
        return selected.mid(*from, *to - *from);
    };

    if (end - start == 1 && characterAt(start) == QString(QChar(objectReplacementCharacter))) {
        auto linkedRead = linkedTextObject(element, start, left());
        const LinkedObject linked = co_await std::move(linkedRead);
        if (linked.verdict != ReadVerdict::snapshot) {
            ReadResult refused;
            refused.verdict = linked.verdict;
            co_return refused;
        }
        const AccessibleObjectRef& object = *linked.object;
        auto innerRead =
            readSnapshot(object, linked.description->role, allowsEmptySelection, left(), nesting + 1);
        ReadResult inner = co_await std::move(innerRead);
        if (inner.verdict != ReadVerdict::snapshot && inner.verdict != ReadVerdict::secure) {
            co_return unreadable;
        }
        co_return inner;
    }

    QString words;
    bool afterBlock = false;
    int objects = 0;
    for (std::int64_t offset = start; offset < end; ++offset) {
        const std::optional<QString> character = characterAt(offset);
        if (!character) {
            co_return unreadable;
        }
        if (*character != QString(QChar(objectReplacementCharacter))) {
            words += *character;
            afterBlock = false;
            continue;
        }
        if (++objects > selectionMaxObjects || left() <= milliseconds(0)) {
            co_return unreadable;
        }
        auto linkedRead = linkedTextObject(element, offset, left());
        const LinkedObject linked = co_await std::move(linkedRead);
        if (linked.verdict != ReadVerdict::snapshot) {
            ReadResult refused;
            refused.verdict = linked.verdict;
            co_return refused;
        }
        const std::optional<AccessibleObjectRef>& object = linked.object;
        const std::optional<AccessibleElementDescription>& description = linked.description;
        auto partStateRead = m_client.readTextState(*object, left());
        const auto partState = co_await std::move(partStateRead);
        if (!partState) {
            co_return unreadable;
        }
        std::int64_t partStart = 0;
        std::int64_t partEnd = partState->characterCount;
        if (offset == start || offset == end - 1) {
            const auto selection = std::find_if(partState->selections.begin(), partState->selections.end(),
                                                [](const auto& s) { return s.first != s.second; });
            if (selection == partState->selections.end()) {
                co_return unreadable;
            }
            if (offset == start) {
                partStart = selection->first;
            }
            if (offset == end - 1) {
                partEnd = selection->second;
            }
        }
        QString part;
        if (partEnd > partStart) {
            auto partTextRead = m_client.textBetween(*object, partStart, partEnd, left());
            std::optional<QString> partText = co_await std::move(partTextRead);
            if (!partText) {
                co_return unreadable;
            }
            if (partText->contains(QChar(objectReplacementCharacter))) {
                auto innerRead =
                    readThroughLinks(*object, *partText, partStart, partEnd, true, left(), nesting + 1);
                const ReadResult inner = co_await std::move(innerRead);
                if (inner.verdict != ReadVerdict::snapshot) {
                    co_return inner.verdict == ReadVerdict::secure ? inner : unreadable;
                }
                part = inner.snapshot.selectedText;
            } else {
                part = unpadded(*partText, partEnd - partStart);
            }
        }
        const bool block = description->role != accessible_role::link;
        if (block && afterBlock && !words.isEmpty() && !words.endsWith(QLatin1Char('\n'))) {
            words += QLatin1Char('\n');
        }
        words += part;
        afterBlock = block;
    }
    if (unit == OffsetUnit::codePoints && isPaddedOutsideBmp(selected)) {
        words = withoutPadding(words);
    }
    if (!allowsEmptySelection && isBlankText(words)) {
        ReadResult nothing;
        co_return nothing;
    }
    ReadResult result;
    result.verdict = ReadVerdict::snapshot;
    result.snapshot.selectedText = words;
    co_return result;
}

QCoro::Task<AccessibilityTextService::ReadResult>
AccessibilityTextService::readSnapshot(AccessibleObjectRef element, std::uint32_t role,
                                       bool allowsEmptySelection, milliseconds timeout, int nesting) {
    ReadResult result;
    const auto deadline = now() + timeout;
    auto left = [&] {
        return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - now()));
    };
    auto textStateRead = m_client.readTextState(element, left());
    const auto state = co_await std::move(textStateRead);
    if (!state) {
        co_return result;
    }

    const auto nonEmpty = std::find_if(state->selections.begin(), state->selections.end(),
                                       [](const auto& s) { return s.second != s.first; });
    if (nonEmpty == state->selections.end()) {
        const std::optional<std::int64_t> caret =
            !state->selections.empty() ? std::optional<std::int64_t>(state->selections.front().first)
                                       : state->caretOffset;
        if (!caret || *caret < 0) {
            co_return result;
        }
        result.verdict = ReadVerdict::caretOnly;
        if (!allowsEmptySelection) {
            co_return result;
        }
        auto windowRead =
            readTextWindow(m_client, element, state->characterCount, *caret, *caret, contextLength, left());
        const std::optional<TextWindow> window = co_await std::move(windowRead);
        const std::optional<std::int64_t> position = window ? window->position(*caret) : std::nullopt;
        if (!position) {
            co_return result;
        }
        result.verdict = ReadVerdict::snapshot;
        result.snapshot.fullText = window->text;
        result.snapshot.selectedRange = TextRange{*position, 0};
        co_return result;
    }

    const std::int64_t start = std::min(nonEmpty->first, nonEmpty->second);
    const std::int64_t end = std::max(nonEmpty->first, nonEmpty->second);
    auto rangeRead = m_client.textBetween(element, start, end, left());
    const std::optional<QString> reported = co_await std::move(rangeRead);
    if (!reported) {
        co_return result;
    }
    // An embedded object (a rich-text editor's paragraph, a link, an image) stands in the text
    // as U+FFFC: a rewrite of the placeholder would replace the user's real words, so the words
    // come from the objects, or the copy reads them.
    if (reported->contains(QChar(objectReplacementCharacter))) {
        auto linkedRead =
            readThroughLinks(element, *reported, start, end, allowsEmptySelection, left(), nesting);
        co_return co_await std::move(linkedRead);
    }
    QString selected = unpadded(*reported, end - start);
    bool acrossObjects = false;
    const bool atStart = start <= 0;
    const bool atEnd = end >= state->characterCount;
    if (nesting == 0 && (role == accessible_role::paragraph || role == accessible_role::heading) &&
        (atStart || atEnd)) {
        auto acrossRead = readAcrossSiblings(element, selected, atStart, atEnd, left());
        const std::optional<QString> across = co_await std::move(acrossRead);
        if (!across) {
            result.verdict = ReadVerdict::partialSelection;
            co_return result;
        }
        // Across objects the selection is no range of this element's text.
        acrossObjects = *across != selected;
        selected = *across;
    }
    if (isBlankText(selected) && !allowsEmptySelection) {
        co_return result;
    }
    std::optional<TextWindow> window;
    std::optional<TextRange> range;
    if (!acrossObjects) {
        auto windowRead =
            readTextWindow(m_client, element, state->characterCount, start, end, contextLength, left());
        window = co_await std::move(windowRead);
        const auto start16 = window ? window->position(start) : std::nullopt;
        const auto end16 = window ? window->position(end) : std::nullopt;
        // A position is used only when the element confirms it: the text it reports for the
        // range must be the part of the text around it that the range points at.
        if (start16 && end16 && window->text.mid(*start16, *end16 - *start16) == selected) {
            range = TextRange{*start16, *end16 - *start16};
        }
    }
    if (isBlankText(selected) && !range) {
        co_return result;
    }
    result.verdict = ReadVerdict::snapshot;
    result.snapshot.selectedText = selected;
    if (range) {
        result.snapshot.fullText = window->text;
        result.snapshot.selectedRange = range;
    }
    co_return result;
}

QCoro::Task<FocusedElementSnapshot>
AccessibilityTextService::captureFocusedElement(std::optional<RunningApplication> target,
                                                std::optional<std::vector<milliseconds>> retryDelays,
                                                bool searchesElementTree, bool allowsEmptySelection) {
    using Code = AccessibilityTextServiceErrorCode;
    std::optional<std::int64_t> targetPid;
    if (target) {
        targetPid = target->processIdentifier;
    } else if (const auto front = m_windowSystem.frontmostApplication()) {
        targetPid = front->processIdentifier;
    }
    if (targetPid && *targetPid == ownProcessIdentifier) {
        co_return ownApplicationCapture(allowsEmptySelection);
    }
    if (!m_client.isAvailable()) {
        fail(Code::permissionRequired);
    }
    const std::vector<milliseconds> delays = retryDelays.value_or(captureRetryDelays);
    if (delays.empty()) {
        fail(Code::focusedElementUnavailable);
    }

    const auto deadline = now() + captureTimeLimit;
    auto remaining = [&] {
        return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - now()));
    };
    auto bounded = [&] { return std::min(messagingTimeout, remaining()); };

    bool sawFocusedElement = false;
    // A search that a limit cut short would only be cut short again, and would hold the
    // capture until its limit while the copy waits.
    bool searchCutShort = false;
    for (const milliseconds delay : delays) {
        if (remaining() <= milliseconds(0)) {
            // A capture that takes too long ends as "nothing found", so the copy can follow.
            fail(Code::focusedElementUnavailable);
        }
        if (delay > milliseconds(0)) {
            try {
                auto pause = sleep(std::min(delay, remaining()));
                co_await std::move(pause);
            } catch (...) {
                // A cut pause does not end the capture.
            }
        }
        const auto frontmost = m_windowSystem.frontmostApplication();
        std::optional<RunningApplication> candidate = target;
        if (!candidate && frontmost) {
            candidate = RunningApplication{frontmost->processIdentifier, frontmost->bundleIdentifier};
        }
        if (candidate && (candidate->processIdentifier < 1 ||
                          !m_windowSystem.isProcessRunning(candidate->processIdentifier))) {
            candidate.reset();
        }
        if (!candidate) {
            continue;
        }
        const std::int64_t pid = candidate->processIdentifier;

        // The listener's element counts only while its process also holds the X focus: a stale
        // focus event of a window the user has left must not be read.
        const auto focusPid = m_windowSystem.focusWindowProcessIdentifier();
        const bool holdsFocus = !focusPid || *focusPid == pid;
        std::optional<AccessibleObjectRef> announcedElement;
        if (const auto last = m_client.lastFocusedElement();
            last && last->processIdentifier == pid && holdsFocus) {
            announcedElement = last->object;
        }
        const bool maySearch = searchesElementTree && holdsFocus;
        // The listener's element first; then the application's last text element, while it
        // still has the focus (some editors send focus events for a list cell or a status-bar
        // button, which have no text, while their text view keeps the focus and the selection);
        // then the search of the application's tree, its active window first.
        enum class Source { announced, remembered, searched };
        std::vector<AccessibleObjectRef> readBefore;
        bool searchTruncated = false;
        for (const Source source : {Source::announced, Source::remembered, Source::searched}) {
            if (remaining() <= milliseconds(0)) {
                break;
            }
            std::optional<AccessibleObjectRef> focused;
            switch (source) {
            case Source::announced:
                focused = announcedElement;
                break;
            case Source::remembered:
                if (holdsFocus) {
                    focused = m_client.lastFocusedTextElement(pid);
                }
                break;
            case Source::searched: {
                // What the search finds must still be read within the capture's limit.
                const milliseconds searchTime = remaining() - readingReserve;
                if (!maySearch || searchCutShort || searchTime <= milliseconds(0)) {
                    break;
                }
                auto search = m_client.searchFocusedElement(pid, selectionTreeMaxDepth,
                                                            selectionTreeMaxVisitedElements, searchTime);
                const auto found = co_await std::move(search);
                if (!found.applicationOnBus) {
                    // Nothing of this application will ever answer: waiting for it only delays
                    // the copy.
                    fail(Code::focusedElementUnavailable);
                }
                searchTruncated = found.truncated;
                searchCutShort = found.truncated;
                focused = found.element;
                break;
            }
            }
            if (!focused || std::find(readBefore.begin(), readBefore.end(), *focused) != readBefore.end()) {
                continue;
            }
            readBefore.push_back(*focused);
            auto descriptionRead = m_client.describe(*focused, bounded());
            const auto description = co_await std::move(descriptionRead);
            if (source == Source::remembered &&
                (!description || !description->isFocused || !description->hasText)) {
                // The element the application had focused last has gone, or the user has moved
                // on within the application: it is not what they act on now.
                continue;
            }
            if (!description) {
                // A role that cannot be read (an error, a slow application or bus) says nothing:
                // the element is not read, and the copy the capture ends in meets the
                // application's own rule for a password field, which copies nothing.
                continue;
            }
            if (description->role == accessible_role::passwordText) {
                fail(Code::secureTextField);
            }
            if (!description->hasText) {
                continue; // a tab, a list cell: the text lies elsewhere
            }
            sawFocusedElement = true;
            auto snapshotRead = readSnapshot(*focused, description->role, allowsEmptySelection, bounded());
            ReadResult read = co_await std::move(snapshotRead);
            if (read.verdict == ReadVerdict::snapshot) {
                FocusedElementSnapshot snapshot = std::move(read.snapshot);
                if (frontmost && frontmost->processIdentifier == pid) {
                    snapshot.appBundleIdentifier = frontmost->bundleIdentifier;
                    snapshot.windowTitle = frontmost->windowTitle;
                } else {
                    snapshot.appBundleIdentifier = candidate->bundleIdentifier;
                }
                co_return snapshot;
            }
            if (read.verdict == ReadVerdict::secure) {
                fail(Code::secureTextField);
            }
            if (read.verdict == ReadVerdict::embeddedObjects ||
                read.verdict == ReadVerdict::partialSelection) {
                // Asking again gives the same placeholders, or the same part: the copy reads it.
                fail(Code::selectedTextUnavailable);
            }
            if (read.verdict == ReadVerdict::caretOnly && !allowsEmptySelection && !searchTruncated) {
                fail(Code::selectionEmpty);
            }
        }
    }
    fail(sawFocusedElement ? Code::selectedTextUnavailable : Code::focusedElementUnavailable);
}

} // namespace quorvane
