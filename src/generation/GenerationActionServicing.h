#pragma once

#include "core/CancellationToken.h"
#include "shared/RewriteConfig.h"
#include "textio/FocusedElementSnapshot.h"
#include "textio/TranslateTarget.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace quorvane {

// An answer, or the end of one, that is not in the target: what the panel offers for copying.
struct UnappliedAnswer {
    enum class Reason : std::uint8_t {
        // The target did not take it (no safe paste chord, the desktop in front, or the target
        // never asked for the text).
        notTaken,
        // Another window was in front than the one the selection was read from: nothing (more)
        // was pasted.
        targetLeft,
        // The target stopped taking the text after its start went in (it hung, or a paste
        // could not be made).
        targetStopped,
    };

    // The whole answer as it streamed, untrimmed.
    QString answer;
    // What of it is not in the document: the whole answer, or the end that follows the start
    // the target took. Copying it next to that start duplicates nothing.
    QString rest;
    Reason reason = Reason::notTaken;

    // The start of the answer is in the document.
    bool isPartial() const { return rest.size() < answer.size(); }
    bool operator==(const UnappliedAnswer&) const = default;
};

// Runs one rewrite or translation of the floating panel, from a captured selection to the text
// pasted into the target application (the snapshot's window, and no other). The panel's view
// model holds the service through this interface, so its tests can play the service.
//
// Main thread. Both operations return nothing when the whole generated text went into the
// target, else what of it did not, for the panel to offer for copying. They throw
// GenerationActionError (blank selection, blank result, and partlyReplaced when the generation
// failed after the target took part of the answer), the history store's errors (no record could
// be begun), the AI service's errors unchanged, and CancellationError when `token` fires or the
// account was deleted during the run.
//
// `onPreview` is called with the whole text so far (as the rest, none of it in the target)
// whenever the text is not, or no longer, going into the target; never while pasting works.
// `isPracticeRun`: the tutorial's practice session drives the panel, possibly for a signed-out
// user; nothing is written to the history.
class GenerationActionServicing {
public:
    using PreviewHandler = std::function<void(const UnappliedAnswer&)>;

    virtual ~GenerationActionServicing() = default;

    virtual QCoro::Task<std::optional<UnappliedAnswer>> rewrite(FocusedElementSnapshot snapshot,
                                                                RewriteConfig configuration,
                                                                bool isPracticeRun, PreviewHandler onPreview,
                                                                CancellationToken token) = 0;
    // The slider configuration travels along into the request and the history record.
    virtual QCoro::Task<std::optional<UnappliedAnswer>>
    translate(FocusedElementSnapshot snapshot, TranslateTarget targetLanguage, RewriteConfig configuration,
              bool isPracticeRun, PreviewHandler onPreview, CancellationToken token) = 0;
};

} // namespace quorvane
