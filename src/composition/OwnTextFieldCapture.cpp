/*
 * Finds the focused widget of this application, copies its text and selection as UTF-16 offsets
 * and packs them into a snapshot. The three widget kinds differ in how they give these, so each
 * branch fills the same three variables and the range check and blank test after them are shared.
 */
#include "composition/OwnTextFieldCapture.h"

#include "textio/AccessibilityTextService.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

namespace quorvane {

namespace {

using Code = AccessibilityTextServiceErrorCode;

[[noreturn]] void fail(Code code) {
    throw AccessibilityTextServiceError(code);
}

} // namespace

FocusedElementSnapshot captureOwnTextField(bool allowsEmptySelection) {
    QWidget* focus = QApplication::focusWidget();
    QString text;
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // NoEcho and PasswordEchoOnEdit are refused as well as Password, before the text is read.
        if (line->echoMode() != QLineEdit::Normal) {
            fail(Code::secureTextField);
        }
        text = line->text();
        if (line->hasSelectedText()) {
            start = line->selectionStart();
            end = line->selectionEnd();
        } else {
            // A QLineEdit without a selection reports -1 as its start, so the caret stands in. A
            // QTextCursor gives its position for both ends and needs no such branch.
            start = end = line->cursorPosition();
        }
    } else if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
        // The raw text keeps U+00A0; only the block separators become line breaks, one for one,
        // so cursor positions stay valid offsets.
        text = edit->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        start = edit->textCursor().selectionStart();
        end = edit->textCursor().selectionEnd();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        text = plain->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        start = plain->textCursor().selectionStart();
        end = plain->textCursor().selectionEnd();
    } else {
        fail(Code::focusedElementUnavailable);
    }
    // Start is bounded first because it is the lower bound for end: with 5 units of text, 7 and 9
    // both become 5.
    start = std::clamp<std::int64_t>(start, 0, text.size());
    end = std::clamp<std::int64_t>(end, start, text.size());
    const QString selected = text.mid(start, end - start);
    if (!allowsEmptySelection && isBlankText(selected)) {
        fail(Code::selectionEmpty);
    }
    FocusedElementSnapshot snapshot;
    snapshot.appBundleIdentifier = QCoreApplication::applicationName();
    if (focus->window() && !focus->window()->windowTitle().isEmpty()) {
        snapshot.windowTitle = focus->window()->windowTitle();
    }
    snapshot.selectedText = selected;
    snapshot.fullText = text;
    // The range holds a length, not an end: a selection from 3 to 7 becomes {3, 4}.
    snapshot.selectedRange = TextRange{start, end - start};
    return snapshot;
}

} // namespace quorvane
