/*
 * Keeps a short text centred in its editor while the editor's height follows the content, and
 * keeps an editor in step with state held elsewhere. Changes of layout, size and inset all end in
 * one centring step that adjusts only the viewport margins, while heights are measured from a
 * proposed width on a copy of the document. In the link, edits, selections and focus changes go
 * out through the current bindings, and outside state comes in through one update step until the
 * link is detached.
 */
#include "tutorial/PracticeTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextDocument>
#include <cmath>
#include <memory>

namespace quorvane {

int autoSizingTextHeight(double usedTextHeight, double insetHeight, double minimumHeight) {
    // With 18.4 of text, an inset of 8 and a minimum of 30 this gives ceil(34.4) = 35; a minimum
    // of 40 would win and give 40. The rounding in the return matters for a minimum that is not
    // whole.
    const double needed = std::ceil(2.0 * insetHeight + usedTextHeight);
    return static_cast<int>(std::ceil(std::max(minimumHeight, needed)));
}

int centredTextTop(double boundsHeight, double usedTextHeight, double insetHeight) {
    if (boundsHeight <= usedTextHeight) {
        return static_cast<int>(insetHeight);
    }
    // In a height of 60 with 20 of text and an inset of 8 the text starts at 20. In a height of 30
    // half the spare room is only 5, so the inset of 8 is used.
    return static_cast<int>(std::max(insetHeight, std::floor((boundsHeight - usedTextHeight) * 0.5)));
}

AutoSizingTextView::AutoSizingTextView(QWidget* parent) : ExactTextEdit(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Every change of the text or of its layout may move the centred first line and change the
    // height the view asks for.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        centreText();
        updateGeometry();
    });
    connect(this, &ExactTextEdit::contentHeightChanged, this, [this] { centreText(); });
}

void AutoSizingTextView::setTextInset(QSize inset) {
    ExactTextEdit::setTextInset(inset);
    centreText();
    updateGeometry();
}

void AutoSizingTextView::setMinimumTextHeight(double height) {
    if (height == m_minimumHeight) {
        return;
    }
    m_minimumHeight = height;
    updateGeometry();
}

double AutoSizingTextView::usedTextHeight(double width) const {
    // Laid out on a copy, so asking for a width the view does not have leaves its own layout
    // (and the user's caret and scroll position) alone.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(document()->defaultFont());
    copy->setDocumentMargin(document()->documentMargin());
    // A width of 300 with side insets of 12 wraps at 276. The floor of 0 matters because
    // QTextDocument takes a text width of -1 to mean no wrapping at all.
    copy->setTextWidth(std::max(0.0, width - 2.0 * textInset().width()));
    return copy->documentLayout()->documentSize().height();
}

std::optional<int> AutoSizingTextView::preferredHeight(double width) const {
    if (!std::isfinite(width) || width <= 0.0) {
        return std::nullopt;
    }
    return autoSizingTextHeight(usedTextHeight(width), textInset().height(), m_minimumHeight);
}

int AutoSizingTextView::heightForWidth(int width) const {
    // A width of 0 or less has no preferred height, so the rounded-up minimum stands in.
    return preferredHeight(width).value_or(static_cast<int>(std::ceil(m_minimumHeight)));
}

QSize AutoSizingTextView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : ExactTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize AutoSizingTextView::minimumSizeHint() const {
    return {2 * textInset().width() + 16, static_cast<int>(std::ceil(m_minimumHeight))};
}

int AutoSizingTextView::textTop() const {
    return viewportMargins().top();
}

void AutoSizingTextView::resizeEvent(QResizeEvent* event) {
    ExactTextEdit::resizeEvent(event);
    centreText();
}

void AutoSizingTextView::centreText() {
    const QSize inset = textInset();
    const double used = document()->documentLayout()->documentSize().height();
    const int top = centredTextTop(height(), used, inset.height());
    const QMargins margins(inset.width(), top, inset.width(), inset.height());
    // New margins resize the viewport, which can lead back here through resizeEvent; the
    // comparison ends that round. The side margins depend only on the inset, so centring does not
    // alter the width the text wraps at.
    if (viewportMargins() != margins) {
        setViewportMargins(margins);
    }
}

PracticeTextLink::PracticeTextLink(ExactTextEdit& editor, PracticeTextBindings bindings)
    : QObject(&editor), m_editor(editor), m_bindings(std::move(bindings)) {
    // The text is written back at once, so the owner holds the edit before the selection report
    // of the same change arrives (one turn later).
    connect(&editor, &ExactTextEdit::textEdited, this,
            [this](const QString& text) { m_bindings.text.write(text); });
    connect(&editor, &ExactTextEdit::selectionReported, this, [this](const TextEditorSelection& selection) {
        if (m_bindings.onSelectionChange) {
            m_bindings.onSelectionChange(selection);
        }
    });
    connect(&editor, &ExactTextEdit::focusReported, this, [this](bool focused) {
        if (m_bindings.isFocused) {
            m_bindings.isFocused->write(focused);
        }
    });
}

PracticeTextLink* PracticeTextLink::attach(ExactTextEdit& editor, PracticeTextBindings bindings) {
    auto* link = new PracticeTextLink(editor, std::move(bindings));
    link->update();
    return link;
}

void PracticeTextLink::detach() {
    // The flag is not lowered again, so later calls of rebind and update return early. Emptying
    // the bindings also lets go of the callbacks and whatever they hold.
    m_detached = true;
    m_bindings = {};
}

void PracticeTextLink::rebind(PracticeTextBindings bindings) {
    if (m_detached) {
        return;
    }
    m_bindings = std::move(bindings);
    update();
}

void PracticeTextLink::update() {
    if (m_detached) {
        return;
    }
    const QString text = m_bindings.text.value();
    if (m_editor.text() != text) {
        m_editor.setText(text);
    }
    if (m_bindings.isFocused && m_bindings.isFocused->value() && !m_editor.hasFocus()) {
        m_editor.focusWhenPossible();
    }
}

} // namespace quorvane
