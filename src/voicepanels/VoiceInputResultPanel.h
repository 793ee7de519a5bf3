#pragma once

// The voice result panel's window and its content. The window floats above other windows on
// every desktop and is shown without being activated; unlike the capsule it may take the
// keyboard focus when the user clicks into it, and then Escape closes it. The content is the
// result card and, below an error, at most one action button.
//
// Main thread. The result panel controller owns the window; the window owns its content. The
// look-and-feel must outlive both.

#include "panel/ResultPreviewState.h"
#include "ui/PaintedWidget.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvane {

class PanelPaintedButton;
class VoiceResultPreviewView;

// The one action an error offers: its title (already localized) and what it does.
struct VoiceResultErrorAction {
    QString title;
    std::function<void()> perform;
};

class VoiceInputResultPanelView final : public PaintedWidget {
    Q_OBJECT
public:
    // `onCopyWhole`: the card's second copy button, beside the rest of a dictation.
    VoiceInputResultPanelView(LookAndFeel& look, std::function<void()> onCopy, std::function<void()> onClose,
                              std::function<void()> onCopyWhole = {}, QWidget* parent = nullptr);

    // Shows the state (nothing without one) and the action below it. The action button is made
    // anew whenever `actionGeneration` changes, so a button never keeps an action that was
    // taken away or replaced.
    void setContent(const std::optional<ResultPreviewState>& state,
                    const std::optional<VoiceResultErrorAction>& action, quint64 actionGeneration);

    VoiceResultPreviewView& card() { return *m_card; }
    // The action button, absent when no action is offered.
    PanelPaintedButton* actionButton() const { return m_actionButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    VoiceResultPreviewView* m_card;
    PanelPaintedButton* m_actionButton = nullptr;
    quint64 m_actionGeneration = 0;
    std::function<void()> m_onClose;
};

class VoiceInputResultPanel final : public QWidget {
    Q_OBJECT
public:
    VoiceInputResultPanel(bool translucent, QWidget* parent = nullptr);

    // Takes ownership; fills the window.
    void setContent(QWidget* content);
    bool isTranslucent() const { return m_translucent; }

Q_SIGNALS:
    // Escape while the panel has the keyboard.
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_translucent;
    QWidget* m_content = nullptr;
};

} // namespace quorvane
