/*
 * Answers accessibility queries from elements stored by path, without ever suspending, so a test
 * controls each answer. Every query first logs its name and time bound; except in textBetween, the
 * onCall hook then runs before the lookup, so whatever the hook changes already shows in the
 * answer. Lookups go by path alone, and the bus name of the object asked about is carried over
 * into sibling and embedded results.
 */
#include "textio/FakeAccessibilityClient.h"

namespace quorvane::test {

// A character outside the basic plane counts once here but twice in QString::size(): the letter a
// followed by an emoji gives 2, not 3.
std::int64_t codePointLength(const QString& text) {
    return static_cast<std::int64_t>(text.toUcs4().size());
}

namespace {
QString midByCodePoints(const QString& text, std::int64_t start, std::int64_t end) {
    const QList<uint> points = text.toUcs4();
    // The end is exclusive and may equal the size; a range outside the text, or a reversed one,
    // gives a null string rather than being clamped.
    if (start < 0 || end > points.size() || start > end) {
        return {};
    }
    QString part;
    for (std::int64_t i = start; i < end; ++i) {
        part += QStringView(QChar::fromUcs4(points.at(i)));
    }
    return part;
}
} // namespace

AccessibleObjectRef FakeAccessibilityClient::add(const QString& path, Element element) {
    // Adding a path again replaces the element stored there.
    elements.insert(path, std::move(element));
    return AccessibleObjectRef{QStringLiteral(":1.42"), path};
}

QCoro::Task<AccessibilityClient::SearchResult>
FakeAccessibilityClient::searchFocusedElement(std::int64_t processIdentifier, int, int,
                                              std::chrono::milliseconds timeout) {
    calls << QStringLiteral("search");
    timeouts.push_back(timeout);
    if (onCall) {
        onCall(timeout);
    }
    // A search that finds nothing leaves the process's earlier text element in place.
    if (searchResult.element) {
        textElements.insert(processIdentifier, *searchResult.element);
    }
    co_return searchResult;
}

QCoro::Task<std::optional<AccessibleElementDescription>>
FakeAccessibilityClient::describe(AccessibleObjectRef object, std::chrono::milliseconds timeout) {
    calls << QStringLiteral("describe ") + object.path;
    timeouts.push_back(timeout);
    if (onCall) {
        onCall(timeout);
    }
    const auto found = elements.constFind(object.path);
    // An unknown path gives the same answer as an element told to fail.
    if (found == elements.constEnd() || found->describeFails) {
        co_return std::nullopt;
    }
    co_return found->description;
}

QCoro::Task<std::optional<AccessibleTextState>>
FakeAccessibilityClient::readTextState(AccessibleObjectRef object, std::chrono::milliseconds timeout) {
    calls << QStringLiteral("readTextState ") + object.path;
    timeouts.push_back(timeout);
    if (onCall) {
        onCall(timeout);
    }
    const auto found = elements.constFind(object.path);
    if (found == elements.constEnd() || !found->text) {
        co_return std::nullopt;
    }
    // Clearing happens on a copy, so the stored text stays available to textBetween, while the
    // other fields are answered as stored.
    AccessibleTextState state = *found->text;
    state.text.clear();
    co_return state;
}

QCoro::Task<std::optional<QString>> FakeAccessibilityClient::textBetween(AccessibleObjectRef object,
                                                                         std::int64_t start, std::int64_t end,
                                                                         std::chrono::milliseconds timeout) {
    calls << QStringLiteral("textBetween %1 %2").arg(start).arg(end);
    timeouts.push_back(timeout);
    const auto found = elements.constFind(object.path);
    if (found == elements.constEnd() || !found->text) {
        co_return std::nullopt;
    }
    // The override gets the range unchecked, and its result skips the UTF-8 round trip below.
    if (found->between) {
        co_return found->between(start, end);
    }
    // The unit decides what a range covers: for an emoji followed by x, the range 0 to 2 is the
    // whole text in code points but only the emoji in UTF-16 units.
    const QString part = found->countsCodePoints ? midByCodePoints(found->text->text, start, end)
                                                 : found->text->text.mid(start, end - start);
    // Through UTF-8, as the bus carries it: half a surrogate pair becomes '?', and a leading
    // U+FEFF is taken for a byte-order mark.
    co_return QString::fromUtf8(part.toUtf8());
}

QCoro::Task<AccessibilityClient::Sibling>
FakeAccessibilityClient::sibling(AccessibleObjectRef object, int step, std::chrono::milliseconds timeout) {
    calls << QStringLiteral("sibling %1 %2").arg(object.path).arg(step);
    timeouts.push_back(timeout);
    if (onCall) {
        onCall(timeout);
    }
    // Checked before the rows, so a path listed in both places counts as unknown.
    if (siblingsUnknown.contains(object.path)) {
        co_return Sibling{false, std::nullopt};
    }
    for (const QStringList& row : siblingRows) {
        const qsizetype index = row.indexOf(object.path);
        if (index < 0) {
            continue;
        }
        // In a row a, b, c, asking for b with step -1 gives a; asking for c with step 1 gives
        // position 3, past the end, so no sibling. Only the first row holding the path is
        // consulted.
        const qsizetype position = index + step;
        if (position < 0 || position >= row.size()) {
            co_return Sibling{};
        }
        co_return Sibling{true, AccessibleObjectRef{object.busName, row.at(position)}};
    }
    co_return Sibling{};
}

QCoro::Task<std::optional<AccessibleObjectRef>>
FakeAccessibilityClient::embeddedObjectAt(AccessibleObjectRef object, std::int64_t offset,
                                          std::chrono::milliseconds timeout) {
    calls << QStringLiteral("embedded %1 %2").arg(object.path).arg(offset);
    timeouts.push_back(timeout);
    if (onCall) {
        onCall(timeout);
    }
    const auto links = embedded.constFind(object.path);
    // The offset is tested first because value() would turn a missing one into a reference with an
    // empty path.
    if (links == embedded.constEnd() || !links->contains(offset)) {
        co_return std::nullopt;
    }
    co_return AccessibleObjectRef{object.busName, links->value(offset)};
}

} // namespace quorvane::test
