/*
 * Builds two closures that ask the registry for the focused practice editor anew at each call, so
 * they follow the focus. They keep no state beyond the registry reference and, for capture, the
 * fallback that reads other fields.
 */
#include "tutorial/OnboardingTutorialPracticeTexts.h"

#include "tutorial/PracticeTextViewRegistry.h"

#include <QCoreApplication>

namespace quorvane {

AccessibilityTextService::OwnApplicationCapture
practiceTextCapture(PracticeTextViewRegistry& practiceTexts,
                    AccessibilityTextService::OwnApplicationCapture otherFields) {
    return [&practiceTexts, otherFields = std::move(otherFields)](bool allowsEmptySelection) {
        const std::optional<PracticeTextSnapshot> practice = practiceTexts.focusedSnapshot();
        if (!practice) {
            return otherFields(allowsEmptySelection);
        }
        // Checked before the snapshot is built: a selection of white space alone counts as empty,
        // even when the editor holds other text.
        if (!allowsEmptySelection && isBlankText(practice->selectedText)) {
            throw AccessibilityTextServiceError(AccessibilityTextServiceErrorCode::selectionEmpty);
        }
        FocusedElementSnapshot snapshot;
        snapshot.appBundleIdentifier = QCoreApplication::applicationName();
        snapshot.selectedText = practice->selectedText;
        snapshot.fullText = practice->fullText;
        snapshot.selectedRange = TextRange{practice->selectedRange.location, practice->selectedRange.length};
        snapshot.targetProcessIdentifier = QCoreApplication::applicationPid();
        return snapshot;
    };
}

std::function<bool(const QString&)> practiceTextInsertion(PracticeTextViewRegistry& practiceTexts) {
    return [&practiceTexts](const QString& text) {
        const std::optional<PracticeTextSnapshot> practice = practiceTexts.focusedSnapshot();
        // The range comes from a snapshot taken in this same call, so it matches the text being
        // replaced. A refused replacement gives false, just like a missing editor.
        return practice && practiceTexts.replaceInFocused(practice->selectedRange, text).has_value();
    };
}

} // namespace quorvane
