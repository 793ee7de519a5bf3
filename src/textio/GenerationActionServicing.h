#pragma once

#include "core/CancellationToken.h"
#include "shared/RewriteConfig.h"
#include "textio/FocusedElementSnapshot.h"
#include "textio/TranslateTarget.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace quorvane {

// Runs one rewrite or translation of the floating panel, from a captured selection to the text
// pasted into the target application. The panel's view model holds the service through this
// interface, so its tests can play the service.
//
// Main thread. Both operations return nothing when the whole generated text went into the
// target, else the whole generated text as it streamed (untrimmed) for the panel to offer for
// copying. They throw GenerationActionError (blank selection, blank result, and partlyReplaced
// when the generation failed after the target took part of the answer), the history
// store's errors (no record could be begun), the AI service's errors unchanged, and
// CancellationError when `token` fires or the account was deleted during the run.
//
// `onPreview` is called with the whole text so far whenever the text is not, or no longer,
// going into the target; never while pasting works. `isPracticeRun`: the tutorial's practice
// session drives the panel, possibly for a signed-out user; nothing is written to the history.
class GenerationActionServicing {
public:
    using PreviewHandler = std::function<void(const QString&)>;

    virtual ~GenerationActionServicing() = default;

    virtual QCoro::Task<std::optional<QString>> rewrite(FocusedElementSnapshot snapshot,
                                                        RewriteConfig configuration, bool isPracticeRun,
                                                        PreviewHandler onPreview,
                                                        CancellationToken token) = 0;
    // The slider configuration travels along into the request and the history record.
    virtual QCoro::Task<std::optional<QString>>
    translate(FocusedElementSnapshot snapshot, TranslateTarget targetLanguage, RewriteConfig configuration,
              bool isPracticeRun, PreviewHandler onPreview, CancellationToken token) = 0;
};

} // namespace quorvane
