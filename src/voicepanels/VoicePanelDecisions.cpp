/*
 * Answers the voice panels' questions purely from the arguments; windows, timers and sessions are
 * left to the callers, who act on the returned value. The one thing changed is the view state
 * passed in by reference. The recording entry spans several calls: `applyPhase` starts it and
 * hands out a generation number, and `endRecordingEntry` takes that number back once the entry's
 * time is over.
 */
#include "voicepanels/VoicePanelDecisions.h"

namespace quorvane {

VoiceInputPanelPresentation capsulePresentation(VoiceCapsulePhase phase, bool isCollapsingToPreparing,
                                                const VoiceCapsuleViewState& state) {
    if (isCollapsingToPreparing) {
        return VoiceInputPanelPresentation::preparing;
    }
    switch (phase) {
    case VoiceCapsulePhase::preparing:
        return VoiceInputPanelPresentation::preparing;
    case VoiceCapsulePhase::processing:
        return VoiceInputPanelPresentation::processing;
    case VoiceCapsulePhase::idle:
    case VoiceCapsulePhase::recording:
        break;
    }
    // A control in use expands the capsule even during the recording entry or with the pointer
    // outside; hovering alone has to wait until the entry is over.
    const bool expands = state.isControlInteracting || (state.isHovered && !state.isRecordingEntryActive);
    return expands ? VoiceInputPanelPresentation::expanded : VoiceInputPanelPresentation::compact;
}

// Returns a number when the caller should schedule the end of the entry. From generation 4,
// preparing makes it 5 and recording returns 5; if processing then makes it 6, the end scheduled
// with 5 no longer matches and does nothing.
std::optional<std::uint64_t> applyPhase(VoiceCapsuleViewState& state, VoiceCapsulePhase phase) {
    switch (phase) {
    case VoiceCapsulePhase::preparing:
        ++state.recordingEntryGeneration;
        // A pointer resting on the capsule must leave and come back before it expands it.
        state.isHovered = false;
        state.isRecordingEntryActive = true;
        return std::nullopt;
    case VoiceCapsulePhase::recording:
        // Recording reported again during the entry returns the same number; after the entry it
        // returns nothing.
        if (state.isRecordingEntryActive) {
            return state.recordingEntryGeneration;
        }
        return std::nullopt;
    case VoiceCapsulePhase::processing:
        ++state.recordingEntryGeneration;
        state.isControlInteracting = false;
        state.isRecordingEntryActive = false;
        return std::nullopt;
    case VoiceCapsulePhase::idle:
        // Hover and interaction are kept here, so an idle capsule may still be expanded.
        ++state.recordingEntryGeneration;
        state.isRecordingEntryActive = false;
        return std::nullopt;
    }
    return std::nullopt;
}

void endRecordingEntry(VoiceCapsuleViewState& state, std::uint64_t scheduledGeneration,
                       VoiceCapsulePhase phase) {
    if (state.recordingEntryGeneration == scheduledGeneration && phase == VoiceCapsulePhase::recording) {
        state.isRecordingEntryActive = false;
    }
}

double recordingEntryDuration(bool reduceMotion) {
    // Reduced motion cuts the entry to a third but does not skip it, so hovering is still held
    // back for a moment.
    return reduceMotion ? 0.12 : 0.36;
}

VoiceToggleAction decideToggle(const VoiceToggleInputs& inputs) {
    if (inputs.phase == VoiceCapsulePhase::recording) {
        return VoiceToggleAction::stop;
    }
    if (inputs.phase == VoiceCapsulePhase::preparing) {
        return VoiceToggleAction::ignore;
    }
    // Processing without a task does not block: it falls through to the sign-in test like idle.
    if (inputs.phase == VoiceCapsulePhase::processing && inputs.hasProcessingTask) {
        return VoiceToggleAction::ignore;
    }
    if (inputs.isSignedIn || inputs.isPracticeSession) {
        return VoiceToggleAction::start;
    }
    return VoiceToggleAction::dismissAndOpenMainWindow;
}

bool escapeCancelsSession(VoiceCapsulePhase phase, bool hasProcessingTask, bool isDismissing) {
    // Comes first, so a session already on its way out is not cancelled in any phase.
    if (isDismissing) {
        return false;
    }
    switch (phase) {
    case VoiceCapsulePhase::preparing:
    case VoiceCapsulePhase::recording:
        return true;
    case VoiceCapsulePhase::processing:
        return hasProcessingTask;
    case VoiceCapsulePhase::idle:
        return false;
    }
    return false;
}

VoiceShowAction decideShow(VoiceInputPanelPresentation presentation, bool wasVisible, bool wasDismissing) {
    // Tested before visibility: a processing capsule is placed the same way whether it was hidden,
    // visible or being dismissed.
    if (presentation == VoiceInputPanelPresentation::processing) {
        return VoiceShowAction::placeProcessing;
    }
    if (!wasVisible) {
        return VoiceShowAction::appearResettingAnchor;
    }
    if (presentation == VoiceInputPanelPresentation::preparing) {
        return VoiceShowAction::appearKeepingAnchor;
    }
    return wasDismissing ? VoiceShowAction::resumeFromHide : VoiceShowAction::resize;
}

VoiceErrorActionKind chooseErrorAction(std::optional<VoiceInputRecordingError::Code> recordingError,
                                       bool hasRetryableHistory) {
    using Code = VoiceInputRecordingError::Code;
    // An empty optional equals no code, so without a recording error just the history decides.
    // Permission and microphone errors win over a possible retry.
    if (recordingError == Code::permissionDenied) {
        return VoiceErrorActionKind::openPrivacySettings;
    }
    if (recordingError == Code::microphoneUnavailable || recordingError == Code::noInputSignal) {
        return VoiceErrorActionKind::chooseMicrophone;
    }
    if (hasRetryableHistory) {
        return VoiceErrorActionKind::retryFromHistory;
    }
    return VoiceErrorActionKind::none;
}

} // namespace quorvane
