/*
 * Maps a model's reasoning mode to the state of its switch, and answers two small questions about
 * the model list. The stored flag matters only for a configurable model.
 */
#include "settings/logic/ModelSectionRules.h"

#include "core/Localization.h"

namespace quorvane {

ReasoningControlPresentation reasoningControlPresentation(ModelReasoningMode mode, bool storedFlag) {
    static const QString table = QStringLiteral("MacSettings");
    // Starts off, disabled and without help; each case sets only what differs from that.
    ReasoningControlPresentation p;
    switch (mode) {
    case ModelReasoningMode::configurable:
        p.isOn = storedFlag;
        p.isEnabled = true;
        p.accessibilityHint = L(QStringLiteral("pro_settings.model_config.reasoning_footnote"));
        break;
    case ModelReasoningMode::alwaysOn:
        // The stored flag is ignored, and isEnabled stays false, so the switch shows on but cannot
        // be changed.
        p.isOn = true;
        p.showsHelpOnHover = true;
        p.helpNoteKey = QStringLiteral("mac.settings.model.thinking.help.always_on");
        p.accessibilityHint = LT(table, *p.helpNoteKey);
        break;
    case ModelReasoningMode::unsupported:
        // isOn keeps its default of false even when the stored flag is true.
        p.captionIsTertiary = true;
        p.showsHelpOnHover = true;
        p.helpNoteKey = QStringLiteral("mac.settings.model.thinking.help.unsupported");
        // The key must be set before this line, which dereferences the optional.
        p.accessibilityHint = LT(table, *p.helpNoteKey);
        break;
    }
    return p;
}

// An empty list, or a selection the list no longer holds, gives false.
bool showsReasoningControl(const std::vector<AvailableModel>& models, const QString& selectedID) {
    for (const auto& model : models) {
        if (model.id() == selectedID) {
            return true;
        }
    }
    return false;
}

QString modelDisplayName(const AvailableModel& model) {
    return model.model.name.isEmpty() ? model.id() : model.model.name;
}

} // namespace quorvane
