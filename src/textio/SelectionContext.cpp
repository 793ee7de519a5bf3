#include "textio/SelectionContext.h"

#include <QTextBoundaryFinder>

namespace quorvane {

VoiceInputRewriteContext selectionContext(const std::optional<QString>& selectedText,
                                          const FocusedElementSnapshot& snapshot, int limit,
                                          bool allowsEmptySelection) {
    if (limit <= 0 || !snapshot.fullText || !snapshot.selectedRange) {
        return {};
    }
    const QString& full = *snapshot.fullText;
    const TextRange range = *snapshot.selectedRange;
    if (range.location < 0 || range.length < 0 || range.location + range.length > full.size()) {
        return {};
    }
    if (range.length == 0 && !allowsEmptySelection) {
        return {};
    }
    const qsizetype start = range.location;
    const qsizetype end = range.location + range.length;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, full);
    auto isCharacterBoundary = [&characters](qsizetype position) {
        characters.setPosition(position);
        return characters.isAtBoundary();
    };
    if (!isCharacterBoundary(start) || !isCharacterBoundary(end)) {
        return {};
    }
    if (range.length > 0 && full.mid(start, range.length) != selectedText.value_or(snapshot.selectedText)) {
        return {};
    }

    qsizetype beforeStart = 0;
    if (start > limit) {
        beforeStart = start - limit;
        while (beforeStart < start && !isCharacterBoundary(beforeStart)) {
            ++beforeStart;
        }
    }
    qsizetype afterEnd = full.size();
    if (full.size() - end > limit) {
        afterEnd = end + limit;
        while (afterEnd > end && !isCharacterBoundary(afterEnd)) {
            --afterEnd;
        }
    }
    VoiceInputRewriteContext context;
    if (start > beforeStart) {
        context.before = full.mid(beforeStart, start - beforeStart);
    }
    if (afterEnd > end) {
        context.after = full.mid(end, afterEnd - end);
    }
    return context;
}

} // namespace quorvane
