#pragma once

// The reasoning switch beside a model picker: a caption and a small switch that shows what the
// selected model allows (follows the user's choice, always on, or not offered). For a model
// that does not take the choice, resting the pointer on the switch for a second shows a help
// note above it; leaving, a change of model or hiding the control takes the note away. The
// delay runs on the look's frame ticker and is dropped with the control. Main thread only; the
// look must outlive the control.

#include "ai/AvailableModel.h"
#include "core/Published.h"
#include "settings/logic/ModelSectionRules.h"
#include "ui/Animation.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

namespace quorvane {

class LookAndFeel;
class SettingsSwitch;
class ReasoningHelpNote;

class ModelThinkingControl final : public QWidget {
    Q_OBJECT
public:
    using Writer = std::function<void(bool)>;

    ModelThinkingControl(LookAndFeel& look, QWidget* parent = nullptr);
    ~ModelThinkingControl() override;

    // `storedFlag`: the flag to show for a configurable model; `write`: where a click goes.
    void setState(ModelReasoningMode mode, bool storedFlag, Writer write);

    ModelReasoningMode mode() const { return m_mode; }
    const ReasoningControlPresentation& presentation() const { return m_presentation; }
    SettingsSwitch* toggle() const { return m_switch; }
    QLabel* caption() const { return m_caption; }
    // The area that tracks the pointer; null for a configurable model.
    QWidget* hoverArea() const;
    bool isNoteVisible() const { return m_noteVisible; }
    bool isHoverPending() const { return m_hoverTask.isActive(); }
    // The note's widget while it exists (it lives in the window, above the rows).
    ReasoningHelpNote* note() const { return m_note.data(); }

    // What the hover area reports.
    void pointerEntered();
    void pointerLeft();

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hideNote();
    void showNote();
    void placeNote();

    LookAndFeel& m_look;
    ModelReasoningMode m_mode = ModelReasoningMode::unsupported;
    bool m_hasState = false;
    ReasoningControlPresentation m_presentation;
    Writer m_write;
    QLabel* m_caption = nullptr;
    SettingsSwitch* m_switch = nullptr;
    QWidget* m_hover = nullptr;
    // Lives in the window (so it may stand over the rows above); the window may end first.
    QPointer<ReasoningHelpNote> m_note;
    bool m_noteVisible = false;
    AnimatedValue m_noteOpacity{0.0};
    Subscription m_hoverTask;
    Subscription m_noteFrames;
};

// The help note: a rounded card with one paragraph of text, drawn over the rows.
class ReasoningHelpNote final : public QWidget {
    Q_OBJECT
public:
    static constexpr int noteWidth = 220;
    explicit ReasoningHelpNote(QWidget* parent);
    void setText(const QString& text);
    QString text() const;
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
    double m_opacity = 1.0;
};

} // namespace quorvane
