#include "textio/TextReplacementService.h"

#include "textio/ClipboardTransactionService.h"
#include "textio/FocusedElementSnapshot.h"

#include <QCoroSignal>

namespace quorvane {

using std::chrono::milliseconds;

namespace {
TextReplacementService::Operations uncancellable(TextReplacementService::PasteOperation paste,
                                                 TextReplacementService::AppendOperation append) {
    TextReplacementService::Operations operations;
    operations.paste = [paste = std::move(paste)](QString text, std::optional<std::uint64_t>,
                                                  CancellationToken) { return paste(text); };
    operations.append = [append = std::move(append)](QString text, std::optional<std::uint64_t>,
                                                     CancellationToken) { return append(text); };
    return operations;
}
} // namespace

TextReplacementService::TextReplacementService(PasteOperation clipboardPaste, AppendOperation clipboardAppend,
                                               milliseconds minimumPasteInterval, NowOperation now,
                                               SleepOperation sleep)
    : TextReplacementService(uncancellable(std::move(clipboardPaste), std::move(clipboardAppend)),
                             minimumPasteInterval, std::move(now), std::move(sleep)) {}

TextReplacementService::TextReplacementService(Operations operations, milliseconds minimumPasteInterval,
                                               NowOperation now, SleepOperation sleep)
    : m_operations(std::move(operations)), m_minimumPasteInterval(minimumPasteInterval),
      m_now(std::move(now)), m_sleep(std::move(sleep)) {
    if (!m_now) {
        m_now = [] { return Clock::now(); };
    }
    if (!m_sleep) {
        m_sleep = [](milliseconds duration, CancellationToken token) { return sleepFor(duration, token); };
    }
}

std::shared_ptr<TextReplacementStream>
TextReplacementService::makeStream(std::function<void(const QString&)> onPreview,
                                   std::function<void(std::exception_ptr)> onFailure,
                                   std::optional<std::uint64_t> targetWindow) const {
    std::shared_ptr<TextReplacementStream> stream(new TextReplacementStream());
    stream->m_targetWindow = targetWindow;
    stream->m_operations = m_operations;
    stream->m_minimumPasteInterval = m_minimumPasteInterval;
    stream->m_now = m_now;
    stream->m_sleep = m_sleep;
    stream->m_onPreview = std::move(onPreview);
    stream->m_onFailure = std::move(onFailure);
    return stream;
}

void TextReplacementStream::append(const QString& piece) {
    assertMainThread("TextReplacementStream::append");
    if (m_isCancelled || piece.isEmpty()) {
        return;
    }
    m_text += piece;
    if (m_pastingStopped) {
        m_unappliedText += piece;
        return;
    }
    if (m_outcome == PasteOutcome::notConsumed) {
        if (m_onPreview) {
            m_onPreview(m_text);
        }
        return;
    }
    m_pending += piece;
    if (m_loopRunning) {
        return;
    }
    // The first paste never starts with blank text alone.
    if (!m_outcome && isBlankText(m_pending)) {
        return;
    }
    startPasteTask();
}

void TextReplacementStream::cancel() {
    m_isCancelled = true;
    m_loopToken.cancel();
    m_pending.clear();
}

QCoro::Task<void> TextReplacementStream::finish() {
    // Holds the stream while waiting.
    auto self = shared_from_this();
    while (self->m_loopRunning) {
        auto loopEnd = qCoro(&self->m_loopEnded, &AsyncSignal::fired);
        co_await std::move(loopEnd);
    }
}

void TextReplacementStream::startPasteTask() {
    m_loopRunning = true;
    m_loopToken = CancellationToken();
    runPasteLoop(shared_from_this(), m_loopToken);
}

QCoro::Task<void> TextReplacementStream::runPasteLoop(std::shared_ptr<TextReplacementStream> self,
                                                      CancellationToken token) {
    auto stopped = [&] { return self->m_isCancelled || token.isCancelled(); };
    const bool followsWindows = static_cast<bool>(self->m_operations.focusedWindow);
    while (!self->m_isCancelled && !self->m_pending.isEmpty()) {
        std::exception_ptr failure;
        QString batch;
        const bool isFirstPaste = !self->m_outcome;
        try {
            token.throwIfCancelled();
            if (!isFirstPaste && self->m_lastPasteStartedAt) {
                const auto due = *self->m_lastPasteStartedAt + self->m_minimumPasteInterval;
                const auto now = self->m_now();
                if (due > now) {
                    auto pause = self->m_sleep(std::chrono::ceil<milliseconds>(due - now), token);
                    co_await std::move(pause);
                }
            }
            batch = self->m_pending;
            self->m_pending.clear();
            self->m_lastPasteStartedAt = self->m_now();
            if (followsWindows) {
                if (isFirstPaste && !self->m_targetWindow) {
                    // No window was named: the text goes to the window in front, read in the
                    // same turn as the paste reads the window it pastes into.
                    self->m_targetWindow = self->m_operations.focusedWindow();
                } else if (!self->m_targetWindow ||
                           self->m_operations.focusedWindow() != self->m_targetWindow) {
                    throw ClipboardTransactionError(ClipboardTransactionErrorCode::targetWindowChanged);
                }
            }
            const std::optional<std::uint64_t> window = followsWindows ? self->m_targetWindow : std::nullopt;
            if (isFirstPaste) {
                auto firstPaste = self->m_operations.paste(batch, window, token);
                const PasteOutcome result = co_await std::move(firstPaste);
                if (stopped()) {
                    break;
                }
                self->m_outcome = result;
                if (result == PasteOutcome::notConsumed) {
                    self->m_pending.clear();
                    if (self->m_onPreview) {
                        self->m_onPreview(self->m_text);
                    }
                    break;
                }
                continue;
            }
            auto appendedPaste = self->m_operations.append(batch, window, token);
            co_await std::move(appendedPaste);
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        if (stopped() || isCancellation(failure)) {
            break;
        }
        if (const auto* clipboard = errorAs<ClipboardTransactionError>(failure);
            clipboard && clipboard->code() == ClipboardTransactionErrorCode::targetWindowChanged) {
            self->m_hasLeftTarget = true;
        }
        if (self->m_onFailure) {
            self->m_onFailure(failure);
        }
        if (isFirstPaste) {
            self->m_outcome = PasteOutcome::notConsumed;
            self->m_pending.clear();
            if (self->m_onPreview) {
                self->m_onPreview(self->m_text);
            }
            break;
        }
        // A later paste did not go in: the user went to another window (a chat, a terminal),
        // the target stopped taking the text (hung, or its clipboard handling stuck: every
        // further chord would wait out the time-out, and a target that wakes up later would
        // paste for each), or the paste could not be made. Nothing more is pasted, so the
        // target holds exactly the start of the text, and the rest stays with the owner; text
        // pasted after a gap would leave the document with a hole nobody could find.
        self->m_pastingStopped = true;
        self->m_unappliedText += batch + self->m_pending;
        self->m_pending.clear();
        break;
    }
    self->m_loopRunning = false;
    self->m_loopEnded.fire();
}

} // namespace quorvane
