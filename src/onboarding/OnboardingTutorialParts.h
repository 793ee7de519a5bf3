#pragma once

// What the onboarding flow needs of the interactive tutorial, which builds on this library and
// so cannot be called from it directly: one tutorial run (its session and model) and the two
// columns that draw it. The program's composition gives the flow a factory; the flow makes at
// most one run per window, on first entering the tutorial stage (at once when the window opens
// at that stage), and keeps it until the flow ends, also after the tutorial stage was left.
//
// Thread: main thread only. Ownership: the flow owns the run; the columns it makes are owned
// by the widget they are placed in and may be deleted (stage change, window closed) before the
// run ends. Nothing throws.

#include "shell/OnboardingWindowController.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace quorvane {

class InteractionModel;

class OnboardingTutorialRun {
public:
    virtual ~OnboardingTutorialRun() = default;

    // The stage pane's content while the tutorial stage shows. `onComplete` is the flow's
    // completion: called once when the run ends by finishing or skipping the tasks.
    virtual QWidget* makeStageColumn(std::function<void()> onComplete) = 0;
    // The side panel's content while the tutorial stage shows; the same `onComplete`.
    virtual QWidget* makeSidebarColumn(std::function<void()> onComplete) = 0;
};

using OnboardingTutorialRunFactory = std::function<std::unique_ptr<OnboardingTutorialRun>(
    InteractionModel& interactionModel, OnboardingTutorialPresentationMode mode)>;

} // namespace quorvane
