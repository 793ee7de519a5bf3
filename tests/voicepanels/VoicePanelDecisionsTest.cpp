// The voice panels' decision tables: the capsule's presentation, the phase handling of its
// view (the recording entry), the voice hot key, Escape, show requests and error actions.
#include "voicepanels/VoicePanelDecisions.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {
using P = VoiceInputPanelPresentation;
using Phase = VoiceCapsulePhase;
using Code = VoiceInputRecordingError::Code;
} // namespace

// The rows fix an order of precedence. Collapsing comes first and always gives preparing, then the
// preparing and processing phases give their own presentation whatever the pointer does. Only
// recording and idle look at the pointer. While the recording entry runs, hover alone does not
// expand the capsule, but a control in use still does.
TEST(VoicePanelDecisions, PresentationTable) {
    struct Case {
        const char* name;
        Phase phase;
        // The four flags are filled by position, so a row is read in this order. In "hover during
        // the entry", false, true, false, true means not collapsing, hovered, no control in use
        // and entry running, which gives compact.
        bool collapsing, hovered, interacting, entry;
        P expected;
    } cases[] = {
        {"collapsing wins over hover", Phase::recording, true, true, true, false, P::preparing},
        {"collapsing while processing", Phase::processing, true, false, false, false, P::preparing},
        {"preparing ignores hover", Phase::preparing, false, true, true, false, P::preparing},
        {"processing ignores hover and controls", Phase::processing, false, true, true, false, P::processing},
        {"recording at rest", Phase::recording, false, false, false, false, P::compact},
        {"recording hovered", Phase::recording, false, true, false, false, P::expanded},
        {"hover during the entry", Phase::recording, false, true, false, true, P::compact},
        {"slider dragged during the entry", Phase::recording, false, false, true, true, P::expanded},
        {"menu open without hover", Phase::recording, false, false, true, false, P::expanded},
        {"idle hovered", Phase::idle, false, true, false, false, P::expanded},
        {"idle at rest", Phase::idle, false, false, false, false, P::compact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row keeps flags from carrying over. The entry number keeps its
        // default, because these rows vary only the three flags.
        VoiceCapsuleViewState state;
        state.isHovered = c.hovered;
        state.isControlInteracting = c.interacting;
        state.isRecordingEntryActive = c.entry;
        EXPECT_EQ(capsulePresentation(c.phase, c.collapsing, state), c.expected);
    }
}

// The braces of a state hold hovered, control in use, entry active and the entry number.
// Preparing, processing and idle each raise the number by one here, which makes an end scheduled
// earlier stale. Recording leaves the number alone.
TEST(VoicePanelDecisions, PhaseHandlingTable) {
    struct Case {
        const char* name;
        VoiceCapsuleViewState before;
        Phase phase;
        VoiceCapsuleViewState after;
        // What applyPhase returns: the number of the entry whose end the caller has to schedule,
        // to be handed to endRecordingEntry later. It is empty when no entry is running or the
        // phase is not recording.
        std::optional<std::uint64_t> scheduled;
    } cases[] = {
        {"preparing starts an entry and forgets hover",
         {true, true, false, 4},
         Phase::preparing,
         {false, true, true, 5},
         std::nullopt},
        {"recording during an entry schedules its end",
         {false, false, true, 5},
         Phase::recording,
         {false, false, true, 5},
         5},
        {"recording without an entry",
         {true, false, false, 5},
         Phase::recording,
         {true, false, false, 5},
         std::nullopt},
        {"processing ends interaction and entry",
         {true, true, true, 5},
         Phase::processing,
         {true, false, false, 6},
         std::nullopt},
        {"idle ends the entry, keeps interaction",
         {true, true, true, 6},
         Phase::idle,
         {true, true, false, 7},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // applyPhase changes the state in place, so it works on a copy of the constant row.
        VoiceCapsuleViewState state = c.before;
        EXPECT_EQ(applyPhase(state, c.phase), c.scheduled);
        // Compares the whole state, so a flag that a phase should have left alone is caught too.
        // For idle, {true, true, true, 6} must become {true, true, false, 7}, with hover and
        // interaction kept.
        EXPECT_EQ(state, c.after);
    }
}

// An entry's end arrives later, so it carries the number it was scheduled with. With a starting
// number n, the first entry is n+1. Idle makes it n+2 and the next preparing n+3, so an end that
// still carries n+1 no longer matches and must not cut the new entry short.
TEST(VoicePanelDecisions, LateEndOfAnOlderEntryDoesNothing) {
    VoiceCapsuleViewState state;
    applyPhase(state, Phase::preparing);
    const auto first = applyPhase(state, Phase::recording);
    // Fatal, because the number is dereferenced below.
    ASSERT_TRUE(first);
    // A new session starts before the first entry's end arrives.
    applyPhase(state, Phase::idle);
    applyPhase(state, Phase::preparing);
    endRecordingEntry(state, *first, Phase::recording);
    EXPECT_TRUE(state.isRecordingEntryActive);
    // Recording does not raise the number, so this returns the number of the entry begun by the
    // second preparing.
    const auto second = applyPhase(state, Phase::recording);
    ASSERT_TRUE(second);
    // Its own end, but the session already moved on to processing.
    endRecordingEntry(state, *second, Phase::processing);
    // A matching number is not enough. The phase passed in must be recording as well, or the entry
    // stays active.
    EXPECT_TRUE(state.isRecordingEntryActive);
    // Number and phase both match now, so the same end that was refused a moment ago takes effect.
    endRecordingEntry(state, *second, Phase::recording);
    EXPECT_FALSE(state.isRecordingEntryActive);
    // Durations are in seconds. The gallery advances its clock by 0.4 to get past the longer one.
    EXPECT_DOUBLE_EQ(recordingEntryDuration(false), 0.36);
    EXPECT_DOUBLE_EQ(recordingEntryDuration(true), 0.12);
}

// Recording is decided first and stops without asking about sign-in. Preparing, and processing
// with a task, are ignored. Every other row, including one with no model, starts when signed in or
// in the practice session, and otherwise leads to the main window.
TEST(VoicePanelDecisions, ToggleTable) {
    using A = VoiceToggleAction;
    struct Case {
        const char* name;
        // In order: the phase, whether a task is running, signed in, practice session. An empty
        // phase means that no model exists yet, and it is decided like idle.
        VoiceToggleInputs inputs;
        A expected;
    } cases[] = {
        {"recording stops even signed out", {Phase::recording, false, false, false}, A::stop},
        {"preparing is ignored", {Phase::preparing, false, true, false}, A::ignore},
        {"processing with a task is ignored", {Phase::processing, true, true, false}, A::ignore},
        {"processing without a task starts", {Phase::processing, false, true, false}, A::start},
        {"idle signed in starts", {Phase::idle, false, true, false}, A::start},
        {"no model yet, signed in", {std::nullopt, false, true, false}, A::start},
        {"signed out goes to the main window",
         {Phase::idle, false, false, false},
         A::dismissAndOpenMainWindow},
        {"signed out in the practice session", {Phase::idle, false, false, true}, A::start},
        {"no model, signed out, practice", {std::nullopt, false, false, true}, A::start},
        {"processing without task, signed out",
         {Phase::processing, false, false, false},
         A::dismissAndOpenMainWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideToggle(c.inputs), c.expected);
    }
}

// Escape cancels while preparing or recording, and while processing only if a task is running. A
// dismissal under way overrides this: recording gives true, but recording while dismissing gives
// false.
TEST(VoicePanelDecisions, EscapeTable) {
    struct Case {
        Phase phase;
        bool task, dismissing, expected;
    } cases[] = {
        {Phase::preparing, false, false, true}, {Phase::recording, false, false, true},
        {Phase::processing, true, false, true}, {Phase::processing, false, false, false},
        {Phase::idle, false, false, false},     {Phase::recording, false, true, false},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the trace joins the phase's number and the two flags to tell
        // them apart.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.phase) << c.task << c.dismissing);
        EXPECT_EQ(escapeCancelsSession(c.phase, c.task, c.dismissing), c.expected);
    }
}

// Processing is placed its own way whatever the window does. A hidden panel gets a new anchor,
// even with dismissing set. A visible one keeps its anchor when preparing. For the other
// presentations, a visible panel resumes if it was being dismissed and is only resized if not.
TEST(VoicePanelDecisions, ShowTable) {
    using S = VoiceShowAction;
    struct Case {
        P presentation;
        bool visible, dismissing;
        S expected;
    } cases[] = {
        {P::processing, false, false, S::placeProcessing},
        {P::processing, true, true, S::placeProcessing},
        {P::preparing, false, false, S::appearResettingAnchor},
        {P::preparing, false, true, S::appearResettingAnchor},
        {P::compact, false, false, S::appearResettingAnchor},
        {P::preparing, true, true, S::appearKeepingAnchor},
        {P::preparing, true, false, S::appearKeepingAnchor},
        {P::compact, true, false, S::resize},
        {P::expanded, true, true, S::resumeFromHide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.presentation) << c.visible << c.dismissing);
        EXPECT_EQ(decideShow(c.presentation, c.visible, c.dismissing), c.expected);
    }
}

// Permission and microphone codes decide the action by themselves, before retryable is looked at:
// "permission denied" is retryable and still opens the privacy settings. Not recording, or no code
// at all, falls through to retryable, which chooses between a retry from the history and no
// action.
TEST(VoicePanelDecisions, ErrorActionTable) {
    using K = VoiceErrorActionKind;
    struct Case {
        const char* name;
        // Empty for an error that carries no recording code.
        std::optional<Code> code;
        bool retryable;
        K expected;
    } cases[] = {
        {"permission denied", Code::permissionDenied, true, K::openPrivacySettings},
        {"microphone unavailable", Code::microphoneUnavailable, true, K::chooseMicrophone},
        {"no input signal", Code::noInputSignal, false, K::chooseMicrophone},
        {"not recording never offers a microphone", Code::notRecording, false, K::none},
        {"not recording with readable audio", Code::notRecording, true, K::retryFromHistory},
        {"other error with readable audio", std::nullopt, true, K::retryFromHistory},
        {"other error without", std::nullopt, false, K::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseErrorAction(c.code, c.retryable), c.expected);
    }
}
