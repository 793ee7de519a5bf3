// Presentation bookkeeping of the floating panel: sequences of begins, checks, immediate
// successes and hides, with the effects each step must give and the tutorial events they make.
#include "panel/FloatingPanelPresentationCoordinator.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <gtest/gtest.h>

namespace quorvane {

// Stands outside the unnamed namespace, in the namespace of the effect type, so that
// argument-dependent lookup lets GoogleTest print effects readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const FloatingPanelPresentationEffect& effect) {
    // Indexed by the numeric value of `kind`, so the order must match that enum, and a new kind
    // needs a name here or the index runs past the end.
    static const char* names[] = {"succeeded", "failed", "retry", "panelShown"};
    out << names[static_cast<int>(effect.kind)];
    if (effect.attemptID) {
        out << '(' << effect.attemptID->toString().toStdString() << ')';
    }
    return out;
}

namespace {

using Effect = FloatingPanelPresentationEffect;
using Effects = FloatingPanelPresentationEffects;

const QUuid A = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
const QUuid B = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));

// One call on the coordinator together with the effects it must return. Fields that an operation
// does not use keep neutral values, and the four builders below fill them in.
struct Step {
    enum class Op { begin, succeed, check, hide };
    Op op;
    // begin: the attempt id (none allowed); succeed: the id.
    std::optional<QUuid> id;
    // check: which begin's token (0 = the first begin of the sequence), visibility, attempt.
    int token = 0;
    bool visible = false;
    int attempt = 0;
    // Compared as a whole list, so the order of the effects counts, not just their presence.
    Effects expected;
};

// The default of no effects fits a begin with nothing pending; a begin that displaces another
// attempt must name the failure it causes.
Step begin(std::optional<QUuid> id, Effects expected = {}) {
    return {Step::Op::begin, id, 0, false, 0, expected};
}
Step succeed(QUuid id, Effects expected) {
    return {Step::Op::succeed, id, 0, false, 0, expected};
}
Step check(int token, bool visible, int attempt, Effects expected) {
    return {Step::Op::check, std::nullopt, token, visible, attempt, expected};
}
Step hide(Effects expected) {
    return {Step::Op::hide, std::nullopt, 0, false, 0, expected};
}

TEST(PresentationCoordinator, Sequences) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The attempt still pending after the last step, or nullopt when the sequence has settled
        // it.
        std::optional<QUuid> activeAfter;
    };
    // A failed check with attempt 0 asks for a retry and leaves the token usable; with attempt 1
    // it ends the presentation. So in "both checks fail" the results are retry, then failed(A),
    // and a third check with the same token gives nothing although the panel is now visible.
    const Case cases[] = {
        {"a second begin fails the first; the first's check is stale",
         {begin(A), begin(B, {Effect::failed(A)}), check(0, true, 0, {}),
          check(1, true, 0, {Effect::panelShown(), Effect::succeeded(B)})},
         std::nullopt},
        {"the same attempt twice is no failure; the second token is current",
         {begin(A), begin(A, {}), check(0, true, 0, {}),
          check(1, true, 0, {Effect::panelShown(), Effect::succeeded(A)})},
         std::nullopt},
        {"first check fails, second succeeds",
         {begin(A), check(0, false, 0, {Effect::retry()}),
          check(0, true, 1, {Effect::panelShown(), Effect::succeeded(A)})},
         std::nullopt},
        {"both checks fail",
         {begin(A), check(0, false, 0, {Effect::retry()}), check(0, false, 1, {Effect::failed(A)}),
          check(0, true, 1, {})},
         std::nullopt},
        {"a hide before the check fails the attempt and makes the check stale",
         {begin(A), hide({Effect::failed(A)}), check(0, true, 0, {})},
         std::nullopt},
        {"a begin without an id shows the panel only",
         {begin(std::nullopt), check(0, true, 0, {Effect::panelShown()})},
         std::nullopt},
        {"a begin without an id fails a pending attempt",
         {begin(A), begin(std::nullopt, {Effect::failed(A)})},
         std::nullopt},
        {"an immediate success of another attempt fails the pending one first",
         {begin(A), succeed(B, {Effect::failed(A), Effect::succeeded(B)}), check(0, true, 0, {})},
         std::nullopt},
        {"an immediate success of the pending attempt",
         {begin(A), succeed(A, {Effect::succeeded(A)}), hide({})},
         std::nullopt},
        {"a hide while idle", {hide({})}, std::nullopt},
        {"an attempt stays pending until checked", {begin(A), check(0, false, 0, {Effect::retry()})}, A},
        {"a failed check without an id reports nothing",
         {begin(std::nullopt), check(0, false, 0, {Effect::retry()}), check(0, false, 1, {})},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatingPanelPresentationCoordinator coordinator;
        // Tokens are kept in the order of the begins, including those already overtaken, so a step
        // can present a stale one. In the first case index 0 is A's token and index 1 is B's.
        std::vector<FloatingPanelPresentationToken> tokens;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& step = c.steps[i];
            Effects effects;
            switch (step.op) {
            case Step::Op::begin: {
                auto [token, began] = coordinator.beginPresentation(step.id);
                // Holds for a begin without an id too: the token then carries nullopt.
                EXPECT_EQ(token.hotKeyPresentationAttemptID, step.id);
                tokens.push_back(token);
                effects = began;
                break;
            }
            case Step::Op::succeed:
                // The dereference needs an id, which the `succeed` builder always supplies.
                effects = coordinator.presentationSucceeded(*step.id);
                break;
            case Step::Op::check:
                // `at` throws if a case names a token whose begin has not yet run, where plain
                // indexing would be undefined behaviour.
                effects = coordinator.verificationEffects(tokens.at(step.token), step.visible, step.attempt);
                break;
            case Step::Op::hide:
                effects = coordinator.invalidatePresentation();
                break;
            }
            EXPECT_EQ(effects, step.expected);
        }
        // Checked once per case, after all steps. After begin(A) and a single failed check, A must
        // still be active, since a retry does not settle the attempt.
        EXPECT_EQ(coordinator.activeHotKeyPresentationAttemptID(), c.activeAfter);
    }
}

TEST(PresentationCoordinator, EveryStepButARetryMakesOlderTokensStale) {
    FloatingPanelPresentationCoordinator coordinator;
    auto [token, effects] = coordinator.beginPresentation(A);
    // The retry is the exception: the generation stays equal to the token's, which keeps the token
    // valid for the second check.
    EXPECT_EQ(coordinator.verificationEffects(token, false, 0), Effects{Effect::retry()});
    EXPECT_EQ(coordinator.generation(), token.generation);
    coordinator.completePresentation(token);
    // Only growth is required, not a step of exactly one, so the coordinator is free to advance
    // the counter by more.
    EXPECT_GT(coordinator.generation(), token.generation);
    // With a current token, a visible panel at attempt 1 would give panelShown and succeeded(A),
    // as the table above shows. The empty result therefore comes from the token being out of date.
    EXPECT_EQ(coordinator.verificationEffects(token, true, 1), Effects{});
}

TEST(PresentationCoordinator, ForwardingSendsOnlyTheHotKeyEventsInOrder) {
    OnboardingTutorialEventCenter center;
    std::vector<OnboardingTutorialEvent> received;
    // A functor connected without a context object is called directly in the emitting thread, so
    // the events can be collected without running an event loop.
    QObject::connect(&center, &OnboardingTutorialEventCenter::eventSent,
                     [&](const OnboardingTutorialEvent& event) { received.push_back(event); });
    // Four effects go in and two events come out: retry and panelShown have no tutorial event.
    // Using A for the failure and B for the success shows that each event keeps its own id and
    // that the order is preserved.
    forwardPresentationEffects(
        {Effect::failed(A), Effect::retry(), Effect::panelShown(), Effect::succeeded(B)}, center);
    EXPECT_EQ(received, (std::vector<OnboardingTutorialEvent>{
                            OnboardingTutorialEvent::hotKeyPresentationFailed(A),
                            OnboardingTutorialEvent::hotKeyPresentationSucceeded(B)}));
}

} // namespace
} // namespace quorvane
