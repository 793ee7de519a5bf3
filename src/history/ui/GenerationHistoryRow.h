#pragma once

#include "history/GenerationHistoryRecord.h"

#include <QFrame>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quorvane {

// One record of the history page: kind and time, delete, the input with its copy button (text
// records), and the result, processing state or failure with retry. Copy feedback (a checkmark
// for 2 s on the button that copied last) belongs to the row and survives updates of its record.
class GenerationHistoryRow final : public QFrame {
    Q_OBJECT
public:
    GenerationHistoryRow(GenerationHistoryRecord record, bool isRetrying, std::function<void()> retry,
                         std::function<void()> remove, QLocale locale, QTimeZone zone,
                         QWidget* parent = nullptr);

    void setRecord(GenerationHistoryRecord record, bool isRetrying);
    const GenerationHistoryRecord& record() const { return m_record; }
    bool isRetrying() const { return m_isRetrying; }

    // true: the input was copied last; false: the result; absent: none, or the feedback expired.
    std::optional<bool> copiedOriginal() const { return m_copiedOriginal; }
    void copyInput();
    void copyResult();

    QAbstractButton* deleteButton() const { return m_deleteButton; }
    QAbstractButton* retryButton() const { return m_retryButton; }
    QAbstractButton* inputCopyButton() const { return m_inputCopyButton; }
    QAbstractButton* resultCopyButton() const { return m_resultCopyButton; }
    QLabel* resultLabel() const { return m_resultLabel; }
    QLabel* kindLabel() const { return m_kindLabel; }
    // Opacity of the action buttons: 1 while hovered, focused or read by a screen reader.
    bool actionsVisible() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void copy(const QString& text, bool original);
    void updateCopyButtons();
    void updateActionVisibility();
    QAbstractButton* makeActionButton(const QString& symbolName, const QString& label);

    GenerationHistoryRecord m_record;
    bool m_isRetrying = false;
    std::function<void()> m_retry;
    std::function<void()> m_remove;
    QLocale m_locale;
    QTimeZone m_zone;

    std::optional<bool> m_copiedOriginal;
    QUuid m_copyFeedbackID;
    QTimer m_feedback;
    bool m_isHovered = false;
    int m_focusedActions = 0;

    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_deleteButton = nullptr;
    QAbstractButton* m_retryButton = nullptr;
    QAbstractButton* m_inputCopyButton = nullptr;
    QAbstractButton* m_resultCopyButton = nullptr;
    QLabel* m_resultLabel = nullptr;
    QLabel* m_kindLabel = nullptr;
    std::vector<QAbstractButton*> m_actions;
};

} // namespace quorvane
