#pragma once

// The program's multi-line plain-text editor (the settings window's prompt, the tutorial's
// practice texts). Main thread only; owned by its parent widget; nothing here fails.
//
// It keeps the user's text exactly as typed: `text()` reads the document's raw characters, so
// non-breaking spaces, line separators (U+2028), emoji and combining marks come back unchanged
// (QTextDocument::toPlainText() would turn U+00A0 into a space and U+2028 into a line break).
// The one thing a text document cannot hold is a paragraph break other than "\n": "\r", "\r\n"
// and U+2029 become "\n" on the way in. Ranges are UTF-16 positions taken from the cursor,
// never from selectedText() (which puts U+2029 between paragraphs). No rich text comes in: a
// paste inserts the clipboard's plain text, and a paste while nobody owns the clipboard (a null
// source, which crashes Qt 6.4.2 further down) is ignored.
//
// Binding: `setText` from outside replaces the text only when it differs and never emits
// `textEdited`; `textEdited` carries every change the user makes, synchronously. Height,
// selection and focus reports come one turn of the main loop later, and only while the editor
// still exists. Focus asked for before the editor is on screen is taken once it is shown.

#include <QMetaType>
#include <QSize>
#include <QString>
#include <QTextEdit>
#include <optional>

namespace quorvane {

// What an editor reports when its selection changes. With no selection both texts are empty and
// there is no range; a selection always carries the whole text.
struct TextEditorSelection {
    struct Range {
        int location = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };
    QString selectedText;
    QString fullText;
    std::optional<Range> range;

    bool operator==(const TextEditorSelection&) const = default;
};

class ExactTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ExactTextEdit(QWidget* parent = nullptr);

    // The text exactly as it stands (block breaks read as "\n").
    QString text() const;
    // Replaces the text when it differs; emits no `textEdited`.
    void setText(const QString& text);

    // Horizontal and vertical inset of the text inside the editor.
    void setTextInset(QSize inset);
    QSize textInset() const { return m_inset; }

    // The height the text needs at the current width: used height + 2 x vertical inset + 4.
    int contentHeight() const;
    int lastReportedContentHeight() const { return m_lastReportedHeight; }

    // The selection as reported (UTF-16 units of `text()`).
    TextEditorSelection currentSelection() const;

    // Takes the keyboard focus now if the editor is on screen (one turn later), else as soon
    // as it is shown. Safe to call repeatedly.
    void focusWhenPossible();
    bool isFocusPending() const { return m_focusesWhenShown; }

    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

Q_SIGNALS:
    void textEdited(const QString& text);
    void contentHeightChanged(int height);
    void selectionReported(const quorvane::TextEditorSelection& selection);
    void focusReported(bool focused);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void documentChanged();
    void reportContentHeight();
    void reportSelection();

    QSize m_inset{0, 0};
    int m_lastReportedHeight = 0;
    bool m_settingFromOutside = false;
    bool m_focusesWhenShown = false;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::TextEditorSelection)
