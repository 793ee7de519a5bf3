#pragma once

// How the model section shows a list and a model's reasoning choice, decided without widgets.
// Plain functions; any thread.

#include "ai/AvailableModel.h"

#include <QString>
#include <optional>
#include <vector>

namespace quorvane {

// What the reasoning switch beside a model picker looks like for the selected model.
struct ReasoningControlPresentation {
    bool isOn = false;
    bool isEnabled = false;
    // The "reasoning" caption in the tertiary colour (the model takes no reasoning at all).
    bool captionIsTertiary = false;
    // A hover area over the switch that shows the help note after a delay.
    bool showsHelpOnHover = false;
    // Key of the help note ("MacSettings" table); none for a configurable model.
    std::optional<QString> helpNoteKey;
    // The switch's accessibility hint, localized.
    QString accessibilityHint;

    bool operator==(const ReasoningControlPresentation&) const = default;
};

// `storedFlag` is the user's stored switch for that model list.
ReasoningControlPresentation reasoningControlPresentation(ModelReasoningMode mode, bool storedFlag);

// Whether the switch is shown at all (it keeps its place when it is not): the selection is the
// id of an entry of the list, compared exactly.
bool showsReasoningControl(const std::vector<AvailableModel>& models, const QString& selectedID);

// The model's name, the model's id when the backend gave no name.
QString modelDisplayName(const AvailableModel& model);

inline constexpr double reasoningHelpDelaySeconds = 1.0;

} // namespace quorvane
