/*
 * Keeps a list of weak pointers to editors and lets the one with the keyboard focus be read and
 * changed as plain text with ranges. A lookup finds that editor first; reading and replacing then
 * work on it through a text cursor. Dead entries are cleared out when an editor is added or
 * removed, and the lookups skip those that are left in between.
 */
#include "tutorial/PracticeTextViewRegistry.h"

#include <QTextCursor>
#include <algorithm>

namespace quorvane {

void PracticeTextViewRegistry::add(ExactTextEdit& editor) {
    std::erase_if(m_editors, [](const QPointer<ExactTextEdit>& entry) { return entry.isNull(); });
    const bool known =
        std::any_of(m_editors.begin(), m_editors.end(),
                    [&editor](const QPointer<ExactTextEdit>& entry) { return entry == &editor; });
    if (!known) {
        m_editors.emplace_back(&editor);
    }
}

void PracticeTextViewRegistry::remove(ExactTextEdit& editor) {
    std::erase_if(m_editors, [&editor](const QPointer<ExactTextEdit>& entry) {
        return entry.isNull() || entry == &editor;
    });
}

std::vector<ExactTextEdit*> PracticeTextViewRegistry::editors() const {
    std::vector<ExactTextEdit*> live;
    for (const auto& entry : m_editors) {
        if (entry) {
            live.push_back(entry.data());
        }
    }
    return live;
}

ExactTextEdit* PracticeTextViewRegistry::focusedEditor() const {
    for (const auto& entry : m_editors) {
        if (entry && entry->hasFocus()) {
            return entry.data();
        }
    }
    return nullptr;
}

std::optional<PracticeTextSnapshot> PracticeTextViewRegistry::focusedSnapshot() const {
    const ExactTextEdit* editor = focusedEditor();
    if (!editor) {
        return std::nullopt;
    }
    return snapshot(*editor);
}

std::optional<TextEditorSelection::Range>
PracticeTextViewRegistry::replaceInFocused(TextEditorSelection::Range range, const QString& text) {
    ExactTextEdit* editor = focusedEditor();
    if (!editor) {
        return std::nullopt;
    }
    return replace(*editor, range, text);
}

PracticeTextSnapshot PracticeTextViewRegistry::snapshot(const ExactTextEdit& editor) {
    const QTextCursor cursor = editor.textCursor();
    // The start is the lower end whichever way the user dragged: anchor 9 and caret 4 give {4, 5}.
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    PracticeTextSnapshot result;
    result.fullText = editor.text();
    result.selectedRange = {start, length};
    // Cut from the plain text because QTextCursor::selectedText would return U+2029 for the line
    // breaks.
    result.selectedText = result.fullText.mid(start, length);
    return result;
}

std::optional<TextEditorSelection::Range> PracticeTextViewRegistry::replace(ExactTextEdit& editor,
                                                                            TextEditorSelection::Range range,
                                                                            const QString& text) {
    const qsizetype size = editor.text().size();
    // Subtracting avoids adding two ints that could overflow. In a text of 10 units {8, 3} is
    // refused, since 3 > 2, while {10, 0} passes and appends.
    if (range.location < 0 || range.length < 0 || range.location > size ||
        range.length > size - range.location) {
        return std::nullopt;
    }
    // The same paragraph rule as `ExactTextEdit::setText`: "\r\n", "\r" and U+2029 become "\n".
    QString plain = text;
    // The pair has to go first: replacing "\r" before it would turn each "\r\n" into two line
    // breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(range.location);
    cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
    // The document stores line breaks as block separators of one unit each, so positions of the
    // inserted text map one to one onto `text()`; the text comes in plain, never as markup.
    cursor.insertText(plain);
    // textCursor() returned a copy, so the editor must be given the moved one for its caret to end
    // after the new text.
    editor.setTextCursor(cursor);
    // The length is that of the converted text: "a\r\nb" put in at 4 returns {4, 3}, not {4, 4}.
    return TextEditorSelection::Range{range.location, static_cast<int>(plain.size())};
}

} // namespace quorvane
