#pragma once

// The custom prompt section's rules, decided without widgets: when Save and Reset may be
// pressed, when the placeholder shows, how tall the editor is and what the status line says.
// Plain functions; any thread.

#include <QString>
#include <optional>

namespace quorvane::customPromptRules {

inline constexpr int minimumEditorHeight = 130;

// Save needs an edit: the text differs, character for character, from the one last loaded or
// saved; never while a save runs. Saving an empty text is an edit like any other.
bool isSaveEnabled(bool isSaving, const QString& text, const QString& savedText);
bool isResetEnabled(bool isSaving);
bool showsPlaceholder(const QString& text);
// The editor follows its content but never gets shorter than minimumEditorHeight.
int editorHeight(int reportedContentHeight);

struct StatusLine {
    QString text;
    bool isError = false;
    bool operator==(const StatusLine&) const = default;
};
// The confirmation when there is one, else the error; none when there is neither.
std::optional<StatusLine> statusLine(const std::optional<QString>& saveMessage,
                                     const std::optional<QString>& errorMessage);

} // namespace quorvane::customPromptRules
