/*
 * Wraps QTextEdit so that text, selection and clipboard all go through the document's raw
 * characters. Changes to the document arrive in documentChanged(), which passes on user edits at
 * once and then has height and selection reported. Those reports, like the focus ones, are posted
 * with zero timers bound to the editor, so a receiver may resize or change it without re-entering
 * the handler that is still running.
 */
#include "ui/ExactTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

namespace quorvane {

ExactTextEdit::ExactTextEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // With no margin of its own, the document's size is the text alone and m_inset is the only
    // padding.
    document()->setDocumentMargin(0);
    connect(this, &QTextEdit::textChanged, this, &ExactTextEdit::documentChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ExactTextEdit::reportSelection);
    connect(this, &QTextEdit::selectionChanged, this, &ExactTextEdit::reportSelection);
}

QString ExactTextEdit::text() const {
    // The raw characters keep U+00A0 and U+2028; blocks are separated by U+2029, which is how the
    // document stores a line break typed or set as "\n".
    QString raw = document()->toRawText();
    // One character replaces one, so cursor positions remain valid indexes into the result.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void ExactTextEdit::setText(const QString& newText) {
    // Setting plain text resets the cursor and the undo history, so an owner echoing back what was
    // just typed must not get that far.
    if (text() == newText) {
        return;
    }
    // The replacement signals textChanged synchronously, so documentChanged() runs while this flag
    // is up.
    m_settingFromOutside = true;
    setPlainText(newText);
    m_settingFromOutside = false;
    reportContentHeight();
}

void ExactTextEdit::setTextInset(QSize inset) {
    if (inset == m_inset) {
        return;
    }
    m_inset = inset;
    setViewportMargins(inset.width(), inset.height(), inset.width(), inset.height());
    reportContentHeight();
}

int ExactTextEdit::contentHeight() const {
    const double used = document()->documentLayout()->documentSize().height();
    // A used height of 100.2 with a vertical inset of 8 gives 120.2, rounded up to 121 so the last
    // line is not cut.
    return static_cast<int>(std::ceil(used + 2.0 * m_inset.height() + 4.0));
}

TextEditorSelection ExactTextEdit::currentSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    const QString full = text();
    // Cursor positions index text() directly: selecting "bc" in "a\nbcd" gives start 2, length 2.
    // A range reaching past the text counts as no selection.
    if (length <= 0 || full.size() < start + length) {
        return {};
    }
    return {full.mid(start, length), full, TextEditorSelection::Range{start, length}};
}

void ExactTextEdit::focusWhenPossible() {
    if (!isVisible()) {
        m_focusesWhenShown = true;
        return;
    }
    // The window is remembered because the editor may be hidden or moved to another window before
    // the timer fires; the request is then dropped.
    QPointer<QWidget> requestedIn = window();
    QTimer::singleShot(0, this, [this, requestedIn] {
        if (!requestedIn || window() != requestedIn || !isVisible()) {
            return;
        }
        if (requestedIn->focusWidget() == this && hasFocus()) {
            return;
        }
        setFocus(Qt::OtherFocusReason);
    });
}

bool ExactTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void ExactTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        return;
    }
    // Inserting through the cursor replaces the current selection.
    textCursor().insertText(source->text());
    ensureCursorVisible();
}

QMimeData* ExactTextEdit::createMimeDataFromSelection() const {
    // The base class copies through a document fragment, whose plain text has the same
    // substitutions as toPlainText().
    auto* mimeData = new QMimeData;
    const TextEditorSelection selection = currentSelection();
    mimeData->setText(selection.selectedText);
    return mimeData;
}

void ExactTextEdit::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    reportContentHeight();
    if (m_focusesWhenShown) {
        // Cleared first, because focusWhenPossible() sets it again if the editor is still not
        // visible.
        m_focusesWhenShown = false;
        focusWhenPossible();
    }
}

void ExactTextEdit::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width wraps the lines differently, which can change the height needed.
    reportContentHeight();
}

void ExactTextEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    QTimer::singleShot(0, this, [this] { Q_EMIT focusReported(true); });
}

void ExactTextEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    QTimer::singleShot(0, this, [this] { Q_EMIT focusReported(false); });
}

void ExactTextEdit::documentChanged() {
    if (!m_settingFromOutside) {
        Q_EMIT textEdited(text());
    }
    reportContentHeight();
    reportSelection();
}

void ExactTextEdit::reportContentHeight() {
    const int height = contentHeight();
    if (std::abs(height - m_lastReportedHeight) <= 0.5) {
        return;
    }
    // Recorded before the signal goes out, so further calls in the same turn with this height post
    // nothing, and a resize made in response ends here unless the height changes again.
    m_lastReportedHeight = height;
    QTimer::singleShot(0, this, [this, height] { Q_EMIT contentHeightChanged(height); });
}

void ExactTextEdit::reportSelection() {
    // Captured now rather than in the timer, so each report describes the selection at the time of
    // its change.
    const TextEditorSelection selection = currentSelection();
    QTimer::singleShot(0, this, [this, selection] { Q_EMIT selectionReported(selection); });
}

} // namespace quorvane
