#pragma once

#include "core/Async.h"
#include "core/CancellationToken.h"
#include "textio/PasteOutcome.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class TextReplacementStream;

// Turns a stream of generated pieces into a few paced pastes into the target application:
// the first paste decides whether the target takes the text; after it every paste appends at
// the insertion point, at most one per `minimumPasteInterval`, each carrying all that arrived
// since the previous one started. Every paste goes only into the stream's target window, while
// it is in front. Main thread.
class TextReplacementService {
public:
    using Clock = std::chrono::steady_clock;
    using PasteOperation = std::function<QCoro::Task<PasteOutcome>(QString)>;
    using AppendOperation = std::function<QCoro::Task<void>(QString)>;
    using SleepOperation = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;
    using NowOperation = std::function<Clock::time_point()>;

    // The pastes as the clipboard transaction offers them: each takes the stream's target
    // window, which it pastes into only while it is in front (checked once more right before
    // the chord; targetWindowChanged otherwise), and the stream's cancellation.
    using TargetedPasteOperation =
        std::function<QCoro::Task<PasteOutcome>(QString, std::optional<std::uint64_t>, CancellationToken)>;
    using TargetedAppendOperation =
        std::function<QCoro::Task<void>(QString, std::optional<std::uint64_t>, CancellationToken)>;
    using FocusedWindowOperation = std::function<std::optional<std::uint64_t>()>;
    struct Operations {
        TargetedPasteOperation paste;
        TargetedAppendOperation append;
        // The window in front now; empty: windows are not followed (no paste is given a window).
        FocusedWindowOperation focusedWindow;
    };

    TextReplacementService(PasteOperation clipboardPaste, AppendOperation clipboardAppend,
                           std::chrono::milliseconds minimumPasteInterval = std::chrono::milliseconds(500),
                           NowOperation now = {}, SleepOperation sleep = {});
    TextReplacementService(Operations operations,
                           std::chrono::milliseconds minimumPasteInterval = std::chrono::milliseconds(500),
                           NowOperation now = {}, SleepOperation sleep = {});

    // `targetWindow`: the window the text belongs in (the one the selection was read from);
    // no paste, the first included, goes anywhere else. None: the first paste goes into the
    // window in front when it starts (dictation lands at the cursor of the window in front),
    // and the later ones into that window.
    std::shared_ptr<TextReplacementStream>
    makeStream(std::function<void(const QString&)> onPreview,
               std::function<void(std::exception_ptr)> onFailure,
               std::optional<std::uint64_t> targetWindow = std::nullopt) const;

    std::chrono::milliseconds minimumPasteInterval() const { return m_minimumPasteInterval; }

private:
    Operations m_operations;
    std::chrono::milliseconds m_minimumPasteInterval;
    NowOperation m_now;
    SleepOperation m_sleep;
};

class TextReplacementStream : public std::enable_shared_from_this<TextReplacementStream> {
public:
    using Clock = TextReplacementService::Clock;

    // Takes one streamed piece, in arrival order.
    void append(const QString& piece);
    // Stops all further pasting and ends a paste under way; `text` and `outcome` stay
    // readable. Harmless twice.
    void cancel();
    // Waits until no paste loop runs any more. After the producer's last piece this means all
    // text has been handed to pastes (or pasting stopped).
    QCoro::Task<void> finish();

    const QString& text() const { return m_text; }
    const QString& pending() const { return m_pending; }
    std::optional<PasteOutcome> outcome() const { return m_outcome; }
    bool isCancelled() const { return m_isCancelled; }
    bool isPasting() const { return m_loopRunning; }
    // After the target took the start, the end of the text that is not in it: a later paste
    // failed, the target stopped taking the text, or another window was in front, and nothing
    // more was pasted from then on. The target holds exactly the text before it (`text()`
    // without this end), though the outcome says the stream was taken. The owner offers it to
    // the user like a preview.
    const QString& unappliedText() const { return m_unappliedText; }
    // A paste found another window in front than the target's, and pasting stopped there.
    bool hasLeftTarget() const { return m_hasLeftTarget; }

private:
    friend class TextReplacementService;
    TextReplacementStream() = default;
    void startPasteTask();
    static QCoro::Task<void> runPasteLoop(std::shared_ptr<TextReplacementStream> self,
                                          CancellationToken token);

    QString m_text;
    QString m_pending;
    QString m_unappliedText;
    std::optional<PasteOutcome> m_outcome;
    bool m_loopRunning = false;
    CancellationToken m_loopToken;
    bool m_isCancelled = false;
    std::optional<Clock::time_point> m_lastPasteStartedAt;
    // The window every paste goes into (named by the owner, else the one of the first paste),
    // and whether pasting stopped after the first (the user left it, the target stopped taking
    // the text, or a paste failed).
    std::optional<std::uint64_t> m_targetWindow;
    bool m_pastingStopped = false;
    bool m_hasLeftTarget = false;
    TextReplacementService::Operations m_operations;
    std::chrono::milliseconds m_minimumPasteInterval{500};
    TextReplacementService::NowOperation m_now;
    TextReplacementService::SleepOperation m_sleep;
    std::function<void(const QString&)> m_onPreview;
    std::function<void(std::exception_ptr)> m_onFailure;
    AsyncSignal m_loopEnded;
};

} // namespace quorvane
