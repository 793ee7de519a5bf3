#pragma once

// The practice editors the tutorial shows, for the panel's capture and replacement. While the
// user practises, the selection lies in our own process: asking the accessibility interface
// about ourselves from the GUI thread would wait on the GUI thread, so capture reads the focused
// practice editor here and writes the result back through it, directly.
//
// "Focused" means the editor has the keyboard focus, which it has only while its window is the
// active one: when another program is in front, no practice editor counts, and capture goes
// the usual way. The workbench adds every practice editor it shows and removes it when the
// editor leaves (a task change); a destroyed editor drops out by itself.
//
// Thread: main thread only. Ownership: the composition root makes one registry and hands it to
// the tutorial (which fills it) and to capture (which reads it); it holds no editor alive.
// Nothing throws: a range that does not lie in the text is refused with nullopt.

#include "ui/ExactTextEdit.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

namespace quorvane {

// The focused practice text as capture sees it. `selectedRange` is in UTF-16 units of
// `fullText`; its length is 0 when only the caret is placed (then `selectedText` is empty).
struct PracticeTextSnapshot {
    QString fullText;
    QString selectedText;
    TextEditorSelection::Range selectedRange;

    bool hasSelection() const { return selectedRange.length > 0; }
    bool operator==(const PracticeTextSnapshot&) const = default;
};

class PracticeTextViewRegistry final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Adding twice keeps one entry.
    void add(ExactTextEdit& editor);
    void remove(ExactTextEdit& editor);
    // The live editors, in the order they were added.
    std::vector<ExactTextEdit*> editors() const;

    // The registered editor with the keyboard focus, or null.
    ExactTextEdit* focusedEditor() const;
    // Its text, selection and caret, or nullopt when no practice editor has the focus.
    std::optional<PracticeTextSnapshot> focusedSnapshot() const;
    // Replaces `range` of the focused practice text with `text` the way typing would: the
    // editor's owner sees the edit, undo takes it back, the caret ends after the new text.
    // Returns the range the new text now covers; nullopt (and nothing changed) when no practice
    // editor has the focus or `range` does not lie inside its text.
    std::optional<TextEditorSelection::Range> replaceInFocused(TextEditorSelection::Range range,
                                                               const QString& text);

    // The same two for a given editor (registered or not).
    static PracticeTextSnapshot snapshot(const ExactTextEdit& editor);
    static std::optional<TextEditorSelection::Range>
    replace(ExactTextEdit& editor, TextEditorSelection::Range range, const QString& text);

private:
    std::vector<QPointer<ExactTextEdit>> m_editors;
};

} // namespace quorvane
