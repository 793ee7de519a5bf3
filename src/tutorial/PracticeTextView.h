#pragma once

// The tutorial's practice texts: real, editable editors (the program's `ExactTextEdit`) in which
// the user selects, rewrites, translates and dictates with the real hot keys.
//
// `AutoSizingTextView` is the chat composer's editor: its height follows its text and never goes
// below a minimum, and text shorter than the space it is given sits in the middle. The height it
// asks for comes from the width the layout proposes (`heightForWidth`, `sizeHint`), never from
// the height it was last given. The mail and note bodies are plain `ExactTextEdit`s.
//
// `PracticeTextLink` ties any practice editor to the practice text it edits: the text and the
// focus flag live elsewhere (the tutorial session, the stage column) and are reached through
// bindings; `update` is the one way state flows in, edits and focus changes flow out.
//
// Thread: main thread only. Ownership: editors belong to their parent widget; a link is owned by
// its editor. Nothing here fails: a selection that does not fit the text reports no selection.

#include "ui/Binding.h"
#include "ui/ExactTextEdit.h"

#include <functional>
#include <optional>

namespace quorvane {

// What the layout asks of an auto-sizing text: max(minimumHeight, ceil(2 × inset + used)).
int autoSizingTextHeight(double usedTextHeight, double insetHeight, double minimumHeight);
// Where a text of `usedTextHeight` starts in a view of `boundsHeight` whose normal top inset is
// `insetHeight`: in the middle when there is room, never above the inset.
int centredTextTop(double boundsHeight, double usedTextHeight, double insetHeight);

class AutoSizingTextView final : public ExactTextEdit {
    Q_OBJECT
public:
    explicit AutoSizingTextView(QWidget* parent = nullptr);

    // The inset of the text (hides the editor's own, which would undo the centring).
    void setTextInset(QSize inset);
    void setMinimumTextHeight(double height);
    double minimumTextHeight() const { return m_minimumHeight; }

    // The height the view asks for at `width`, or nullopt when no usable width is proposed
    // (not positive or not finite): then the layout's default applies.
    std::optional<int> preferredHeight(double width) const;
    // The laid-out height of the text at `width` (the container is the width less the insets).
    double usedTextHeight(double width) const;
    // Where the first line starts inside the view now (the centring rule applied).
    int textTop() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreText();

    double m_minimumHeight = 0.0;
};

// How a practice editor reaches the state it shows. `isFocused` is optional: without it the
// editor neither asks for the focus nor reports it. `onSelectionChange` gets every report.
struct PracticeTextBindings {
    Binding<QString> text;
    std::optional<Binding<bool>> isFocused;
    std::function<void(const TextEditorSelection&)> onSelectionChange;
};

class PracticeTextLink final : public QObject {
    Q_OBJECT
public:
    // Links `editor` (which owns the link) and applies the bindings once.
    static PracticeTextLink* attach(ExactTextEdit& editor, PracticeTextBindings bindings);

    // Takes the state from the bindings again: an outside text replaces the editor's text only
    // when it differs (the selection stays otherwise); a true focus flag asks for the focus
    // while the editor does not have it (a false one never takes it away).
    void update();
    // Replaces the bindings (the newest callbacks are used from then on) and updates.
    void rebind(PracticeTextBindings bindings);

    // Stops both ways for good: the editor writes no text, focus or selection any more and takes
    // nothing in (an editor on its way out while another takes its place).
    void detach();
    bool isDetached() const { return m_detached; }

    ExactTextEdit& editor() const { return m_editor; }

private:
    PracticeTextLink(ExactTextEdit& editor, PracticeTextBindings bindings);

    ExactTextEdit& m_editor;
    PracticeTextBindings m_bindings;
    bool m_detached = false;
};

} // namespace quorvane
