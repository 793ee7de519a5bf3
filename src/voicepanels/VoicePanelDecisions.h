#pragma once

// The decisions of the voice panels as tables: which presentation the capsule shows, how a
// phase change moves the capsule view's own state, what the voice hot key does, what Escape
// does, how a show request is carried out, and which action an error offers. Plain values and
// pure functions; any thread.
//
// The phase is the panels' own copy of the voice session's phase, so that these tables (and the
// painted capsule) do not depend on the session library; the controller converts.

#include "voice/VoiceInputRecordingError.h"
#include "voicepanels/VoicePanelGeometry.h"

#include <cstdint>
#include <optional>

namespace quorvane {

enum class VoiceCapsulePhase { idle, preparing, recording, processing };
// The look a closing capsule collapses from.
enum class VoiceCapsuleCollapseOrigin { recording, processing };

// The capsule view's own state beside the session's.
struct VoiceCapsuleViewState {
    bool isHovered = false;
    bool isControlInteracting = false;
    // A short period after a session starts in which hovering does not expand the capsule.
    bool isRecordingEntryActive = false;
    // Every phase change that starts or ends an entry moves it, so a late end of an older
    // entry does nothing.
    std::uint64_t recordingEntryGeneration = 0;
    bool operator==(const VoiceCapsuleViewState&) const = default;
};

// Collapsing → preparing; preparing → preparing; processing → processing; idle and recording
// → expanded while a control is used, or hovered outside the recording entry; else compact.
VoiceInputPanelPresentation capsulePresentation(VoiceCapsulePhase phase, bool isCollapsingToPreparing,
                                                const VoiceCapsuleViewState& state);

// Applies a phase change (or the phase found when the view appears). Returns the generation
// for which the end of the recording entry must be scheduled, if one must.
std::optional<std::uint64_t> applyPhase(VoiceCapsuleViewState& state, VoiceCapsulePhase phase);
// The end of the entry: only when the generation is still the scheduled one and still recording.
void endRecordingEntry(VoiceCapsuleViewState& state, std::uint64_t scheduledGeneration,
                       VoiceCapsulePhase phase);
// How long the recording entry lasts: 0.36 s, 0.12 s with reduce motion.
double recordingEntryDuration(bool reduceMotion);

// The voice hot key.
enum class VoiceToggleAction { stop, ignore, start, dismissAndOpenMainWindow };
struct VoiceToggleInputs {
    // Absent: no session model yet.
    std::optional<VoiceCapsulePhase> phase;
    bool hasProcessingTask = false;
    bool isSignedIn = false;
    // Asked only when not signed in: the tutorial's practice session with this program in front.
    bool isPracticeSession = false;
};
VoiceToggleAction decideToggle(const VoiceToggleInputs& inputs);

// Whether Escape cancels the session: while preparing or recording, or processing with a
// running task; never while the capsule is already going away.
bool escapeCancelsSession(VoiceCapsulePhase phase, bool hasProcessingTask, bool isDismissing);

// How a show request is carried out, by the presentation, whether the capsule was visible and
// whether a hide was running.
enum class VoiceShowAction {
    // Placed at once (or brought back from an interrupted hide) as `processing`.
    placeProcessing,
    // The appear, from a fresh default anchor.
    appearResettingAnchor,
    // The appear, keeping the anchor.
    appearKeepingAnchor,
    // An animated resize to the presentation.
    resize,
    // Frame and alpha animated back from an interrupted hide.
    resumeFromHide,
};
VoiceShowAction decideShow(VoiceInputPanelPresentation presentation, bool wasVisible, bool wasDismissing);

// The one action an error panel offers.
enum class VoiceErrorActionKind { none, openPrivacySettings, chooseMicrophone, retryFromHistory };
// `recordingError`: the error's code when it is a recording error. `hasRetryableHistory`: a
// failed history record whose audio can be read now.
VoiceErrorActionKind chooseErrorAction(std::optional<VoiceInputRecordingError::Code> recordingError,
                                       bool hasRetryableHistory);

} // namespace quorvane
