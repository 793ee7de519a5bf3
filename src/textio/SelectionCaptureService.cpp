#include "textio/SelectionCaptureService.h"

#include "core/Async.h"
#include "core/Localization.h"
#include "textio/AccessibilityTextService.h"

#include <unistd.h>

namespace quorvane {

QString SelectionCaptureError::localizedDescription() const {
    return L(QStringLiteral("mac.error.selection.unavailable"));
}

SelectionCaptureService::SelectionCaptureService(AccessibilityCapture accessibilityCapture,
                                                 ClipboardCapture clipboardCapture, IsRunning isRunning,
                                                 std::int64_t ownProcessIdentifier)
    : SelectionCaptureService(
          std::move(accessibilityCapture),
          CancellableClipboardCapture(
              [copy = std::move(clipboardCapture)](TextTarget target, std::optional<int> attempts,
                                                   CancellationToken) { return copy(target, attempts); }),
          std::move(isRunning), ownProcessIdentifier) {}

SelectionCaptureService::SelectionCaptureService(AccessibilityCapture accessibilityCapture,
                                                 CancellableClipboardCapture clipboardCapture,
                                                 IsRunning isRunning, std::int64_t ownProcessIdentifier)
    : m_accessibilityCapture(std::move(accessibilityCapture)),
      m_clipboardCapture(std::move(clipboardCapture)), m_isRunning(std::move(isRunning)),
      m_ownProcessIdentifier(ownProcessIdentifier) {}

QCoro::Task<FocusedElementSnapshot>
SelectionCaptureService::captureSelection(std::optional<RunningApplication> application,
                                          CancellationToken cancellation) const {
    if (!application || application->processIdentifier < 1 || !m_isRunning(application->processIdentifier)) {
        throw SelectionCaptureError();
    }
    const std::int64_t pid = application->processIdentifier;
    const std::optional<QString> bundle = application->bundleIdentifier;
    const std::optional<std::uint64_t> window = application->windowIdentifier;

    std::optional<int> attempts;
    try {
        auto accessibilitySnapshot = m_accessibilityCapture(application);
        FocusedElementSnapshot snapshot = co_await std::move(accessibilitySnapshot);
        if (!isBlankText(snapshot.selectedText)) {
            snapshot.targetProcessIdentifier = pid;
            snapshot.targetWindowIdentifier = window;
            co_return snapshot;
        }
    } catch (const AccessibilityTextServiceError& error) {
        if (error.code() == AccessibilityTextServiceErrorCode::secureTextField) {
            // A password field is never copied either: the text would leave the field.
            throw SelectionCaptureError();
        }
        if (error.code() == AccessibilityTextServiceErrorCode::selectionEmpty) {
            attempts = caretCopyAttempts;
        }
    } catch (...) {
    }
    cancellation.throwIfCancelled();
    if (pid == m_ownProcessIdentifier) {
        throw SelectionCaptureError();
    }
    QString text;
    std::exception_ptr copyFailure;
    try {
        // The checks are cut only when accessibility saw a caret without a selection.
        const bool caretSeen = attempts.has_value();
        auto copiedText = m_clipboardCapture(TextTarget{pid, bundle, caretSeen}, attempts, cancellation);
        text = co_await std::move(copiedText);
    } catch (...) {
        copyFailure = std::current_exception();
    }
    if (copyFailure) {
        if (isCancellation(copyFailure)) {
            std::rethrow_exception(copyFailure);
        }
        throw SelectionCaptureError();
    }
    if (isBlankText(text)) {
        throw SelectionCaptureError();
    }
    FocusedElementSnapshot snapshot;
    snapshot.appBundleIdentifier = bundle;
    snapshot.selectedText = text;
    snapshot.targetProcessIdentifier = pid;
    snapshot.targetWindowIdentifier = window;
    co_return snapshot;
}

} // namespace quorvane
