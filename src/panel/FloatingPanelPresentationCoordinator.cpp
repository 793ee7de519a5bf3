/*
 * Decides what each step of showing the panel means for a pending hot-key attempt, and returns the
 * outcome as a list of effects instead of acting on it. A start hands out a token holding the
 * current generation, and later visibility checks bring that token back. Starting, succeeding,
 * completing and invalidating all advance the generation, so a check that arrives after any of
 * them yields nothing. The free function at the end passes the attempt outcomes on to the
 * tutorial.
 */
#include "panel/FloatingPanelPresentationCoordinator.h"

#include "tutorialevents/OnboardingTutorialEvent.h"

namespace quorvane {

std::pair<FloatingPanelPresentationToken, FloatingPanelPresentationEffects>
FloatingPanelPresentationCoordinator::beginPresentation(std::optional<QUuid> attemptID) {
    ++m_generation;
    FloatingPanelPresentationEffects effects;
    // A start without an attempt also fails the pending one, since an empty optional differs from
    // any ID. Starting again with the same ID reports no failure.
    if (m_activeAttemptID && m_activeAttemptID != attemptID) {
        effects.push_back(FloatingPanelPresentationEffect::failed(*m_activeAttemptID));
    }
    m_activeAttemptID = attemptID;
    return {FloatingPanelPresentationToken{m_generation, attemptID}, std::move(effects)};
}

FloatingPanelPresentationEffects
FloatingPanelPresentationCoordinator::presentationSucceeded(QUuid attemptID) {
    // Makes an outstanding token stale, so its later check cannot report this attempt a second
    // time.
    ++m_generation;
    FloatingPanelPresentationEffects effects;
    if (m_activeAttemptID && *m_activeAttemptID != attemptID) {
        effects.push_back(FloatingPanelPresentationEffect::failed(*m_activeAttemptID));
    }
    m_activeAttemptID.reset();
    effects.push_back(FloatingPanelPresentationEffect::succeeded(attemptID));
    return effects;
}

FloatingPanelPresentationEffects
FloatingPanelPresentationCoordinator::verificationEffects(const FloatingPanelPresentationToken& token,
                                                          bool isVisibleOnActiveSpace, int attempt) {
    // A token of generation 4 is ignored once an invalidation has moved the counter to 5.
    if (token.generation != m_generation) {
        return {};
    }
    FloatingPanelPresentationEffects effects;
    if (isVisibleOnActiveSpace) {
        effects.push_back(FloatingPanelPresentationEffect::panelShown());
        if (token.hotKeyPresentationAttemptID) {
            effects.push_back(FloatingPanelPresentationEffect::succeeded(*token.hotKeyPresentationAttemptID));
        }
        completePresentation(token);
        return effects;
    }
    // Attempt 0 that finds the panel hidden asks for a retry; attempt 1 with the same token ends
    // in failure.
    if (attempt <= 0) {
        // The token stays current for the second check.
        return {FloatingPanelPresentationEffect::retry()};
    }
    if (token.hotKeyPresentationAttemptID) {
        effects.push_back(FloatingPanelPresentationEffect::failed(*token.hotKeyPresentationAttemptID));
    }
    completePresentation(token);
    return effects;
}

void FloatingPanelPresentationCoordinator::completePresentation(const FloatingPanelPresentationToken& token) {
    // Uses up the token: repeating the check with it returns no effects.
    ++m_generation;
    if (m_activeAttemptID == token.hotKeyPresentationAttemptID) {
        m_activeAttemptID.reset();
    }
}

FloatingPanelPresentationEffects FloatingPanelPresentationCoordinator::invalidatePresentation() {
    ++m_generation;
    if (!m_activeAttemptID) {
        return {};
    }
    // Copied before the reset, which empties the optional the failure effect needs to name.
    const QUuid pending = *m_activeAttemptID;
    m_activeAttemptID.reset();
    return {FloatingPanelPresentationEffect::failed(pending)};
}

void forwardPresentationEffects(const FloatingPanelPresentationEffects& effects,
                                OnboardingTutorialEventCenter& tutorialEvents) {
    for (const FloatingPanelPresentationEffect& effect : effects) {
        switch (effect.kind) {
        case FloatingPanelPresentationEffect::Kind::hotKeyPresentationSucceeded:
            tutorialEvents.send(
                OnboardingTutorialEvent::hotKeyPresentationSucceeded(effect.attemptID.value()));
            break;
        case FloatingPanelPresentationEffect::Kind::hotKeyPresentationFailed:
            tutorialEvents.send(OnboardingTutorialEvent::hotKeyPresentationFailed(effect.attemptID.value()));
            break;
        // These produce no tutorial event, so a caller that has to act on a retry must read the
        // list itself.
        case FloatingPanelPresentationEffect::Kind::retry:
        case FloatingPanelPresentationEffect::Kind::panelShown:
            break;
        }
    }
}

} // namespace quorvane
