/*
 * Pure decisions for the prompt editor, computed from the values passed in, so the caller keeps
 * the saving flag, the last saved text and the messages.
 */
#include "settings/logic/CustomPromptRules.h"

#include <algorithm>

namespace quorvane::customPromptRules {

bool isSaveEnabled(bool isSaving, const QString& text, const QString& savedText) {
    return !isSaving && text != savedText;
}

bool isResetEnabled(bool isSaving) {
    return !isSaving;
}

bool showsPlaceholder(const QString& text) {
    return text.isEmpty();
}

int editorHeight(int reportedContentHeight) {
    return std::max(reportedContentHeight, minimumEditorHeight);
}

std::optional<StatusLine> statusLine(const std::optional<QString>& saveMessage,
                                     const std::optional<QString>& errorMessage) {
    // Presence counts, not content: an empty but present save message still wins over an error.
    if (saveMessage) {
        return StatusLine{*saveMessage, false};
    }
    if (errorMessage) {
        return StatusLine{*errorMessage, true};
    }
    return std::nullopt;
}

} // namespace quorvane::customPromptRules
