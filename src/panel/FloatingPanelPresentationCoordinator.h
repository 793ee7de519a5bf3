#pragma once

#include <QUuid>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

class OnboardingTutorialEventCenter;

// One presentation of the floating panel as the coordinator issued it.
struct FloatingPanelPresentationToken {
    std::int64_t generation = 0;
    std::optional<QUuid> hotKeyPresentationAttemptID;
    bool operator==(const FloatingPanelPresentationToken&) const = default;
};

// What the panel controller does after a coordinator step. The two hot-key effects become
// tutorial events; `retry` means "order the panel front again and check once more"; `panelShown`
// means "switch move persistence on one main-queue turn later".
struct FloatingPanelPresentationEffect {
    enum class Kind { hotKeyPresentationSucceeded, hotKeyPresentationFailed, retry, panelShown };
    Kind kind = Kind::panelShown;
    // The two hot-key kinds only.
    std::optional<QUuid> attemptID;

    static FloatingPanelPresentationEffect succeeded(QUuid id) {
        return {Kind::hotKeyPresentationSucceeded, id};
    }
    static FloatingPanelPresentationEffect failed(QUuid id) { return {Kind::hotKeyPresentationFailed, id}; }
    static FloatingPanelPresentationEffect retry() { return {Kind::retry, std::nullopt}; }
    static FloatingPanelPresentationEffect panelShown() { return {Kind::panelShown, std::nullopt}; }
    bool operator==(const FloatingPanelPresentationEffect&) const = default;
};

using FloatingPanelPresentationEffects = std::vector<FloatingPanelPresentationEffect>;

// Decides when a hot-key presentation attempt is reported as succeeded or failed, and makes a
// late visibility check of an older presentation report nothing: every begin, immediate
// success, completion and invalidation advances the generation, and a token of an older
// generation is stale. A plain value owned by the panel controller, changed in place on the
// main thread. Effects come in the order the tutorial must receive them.
class FloatingPanelPresentationCoordinator {
public:
    // A new presentation from the hidden state (or from another space). A still pending attempt
    // other than `attemptID` is reported failed.
    std::pair<FloatingPanelPresentationToken, FloatingPanelPresentationEffects>
    beginPresentation(std::optional<QUuid> attemptID);
    // The panel already stands visible: `attemptID` succeeds at once (a different pending
    // attempt fails first); any queued check becomes stale.
    FloatingPanelPresentationEffects presentationSucceeded(QUuid attemptID);
    // A visibility check; `attempt` is the number of checks already made (0 or 1).
    FloatingPanelPresentationEffects verificationEffects(const FloatingPanelPresentationToken& token,
                                                         bool isVisibleOnActiveSpace, int attempt);
    void completePresentation(const FloatingPanelPresentationToken& token);
    // The panel is hidden: a pending attempt fails.
    FloatingPanelPresentationEffects invalidatePresentation();

    std::int64_t generation() const { return m_generation; }
    const std::optional<QUuid>& activeHotKeyPresentationAttemptID() const { return m_activeAttemptID; }

private:
    std::int64_t m_generation = 0;
    std::optional<QUuid> m_activeAttemptID;
};

// Sends the hot-key effects to the tutorial, in order; `retry` and `panelShown` send nothing.
void forwardPresentationEffects(const FloatingPanelPresentationEffects& effects,
                                OnboardingTutorialEventCenter& tutorialEvents);

} // namespace quorvane
