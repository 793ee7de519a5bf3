#pragma once

// The custom prompt group of the configuration page: an editor that grows with its text (never
// below 130 pixels), a placeholder while it is empty, a status line, Reset and Save. The prompt
// belongs to the account's profile: the model loads and saves it; this section only edits it.
// Save needs an unsaved edit; editor, Reset and Save rest while a save runs. Main thread only;
// the model and the look must outlive the section.

#include "ai/ProSettingsViewModel.h"
#include "ui/ExactTextEdit.h"

#include <QTextEdit>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvane {

class BusyIndicator;
class LookAndFeel;

// The prompt's editor: plain text only, no scroll bars (the page scrolls), the user's text kept
// exactly as typed (no non-breaking space or line separator rewritten), and a paste without
// clipboard contents ignored instead of crashing.
class PromptEditor final : public ExactTextEdit {
    Q_OBJECT
public:
    explicit PromptEditor(QWidget* parent = nullptr);
    // The text exactly as it stands.
    QString exactText() const;
    // The height the text needs at the current width.
    int contentHeight() const;

    // Public so the guard against a paste without contents can be exercised directly.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

class CustomPromptsSection final : public QWidget {
    Q_OBJECT
public:
    CustomPromptsSection(ProSettingsViewModel& model, LookAndFeel& look, QWidget* parent = nullptr);
    ~CustomPromptsSection() override;

    PromptEditor* editor() const { return m_editor; }
    QLabel* placeholder() const { return m_placeholder; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* saveButton() const { return m_save; }
    BusyIndicator* savingIndicator() const { return m_busy; }
    int editorHeight() const { return m_editorHeight; }

    void resetPrompt();
    void savePrompt();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void updateEditorHeight();
    QCoro::Task<void> runSave();

    ProSettingsViewModel& m_model;
    PromptEditor* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_save = nullptr;
    BusyIndicator* m_busy = nullptr;
    int m_editorHeight = 130;
    bool m_applyingModel = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
