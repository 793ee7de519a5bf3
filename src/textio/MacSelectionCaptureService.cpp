#include "textio/MacSelectionCaptureService.h"

#include "core/Localization.h"
#include "textio/AccessibilityTextService.h"
#include "textio/TextIOPlatform.h"

#include <unistd.h>

namespace quorvane {

QString MacSelectionCaptureError::localizedDescription() const {
    return L(QStringLiteral("mac.error.selection.unavailable"));
}

MacSelectionCaptureService::MacSelectionCaptureService(AccessibilityCapture accessibilityCapture,
                                                       ClipboardCapture clipboardCapture, IsRunning isRunning,
                                                       std::int64_t ownProcessIdentifier)
    : m_accessibilityCapture(std::move(accessibilityCapture)),
      m_clipboardCapture(std::move(clipboardCapture)), m_isRunning(std::move(isRunning)),
      m_ownProcessIdentifier(ownProcessIdentifier) {}

MacSelectionCaptureService& MacSelectionCaptureService::shared() {
    static auto* instance = new MacSelectionCaptureService(
        [](std::optional<RunningApplication> application) {
            return AccessibilityTextService::shared().captureFocusedElement(application, std::nullopt, true,
                                                                            false);
        },
        [](MacTextTarget target, std::optional<int> attempts) {
            return MacClipboardTransactionService::shared().captureSelectionByCopy(target, attempts);
        },
        [](std::int64_t pid) { return TextIOPlatform::windowSystem().isProcessRunning(pid); }, ::getpid());
    return *instance;
}

QCoro::Task<FocusedElementSnapshot>
MacSelectionCaptureService::captureSelection(std::optional<RunningApplication> application) const {
    if (!application || application->processIdentifier < 1 || !m_isRunning(application->processIdentifier)) {
        throw MacSelectionCaptureError();
    }
    const std::int64_t pid = application->processIdentifier;
    const std::optional<QString> bundle = application->bundleIdentifier;

    std::optional<int> attempts;
    try {
        // Awaited calls are bound to a variable first: g++ 12 destroys the temporaries of an
        // awaited call expression twice.
        auto awaited1 = m_accessibilityCapture(application);
        FocusedElementSnapshot snapshot = co_await std::move(awaited1);
        if (!isBlankText(snapshot.selectedText)) {
            snapshot.targetProcessIdentifier = pid;
            co_return snapshot;
        }
    } catch (const AccessibilityTextServiceError& error) {
        if (error.code() == AccessibilityTextServiceErrorCode::secureTextField) {
            // A password field is never copied either: the text would leave the field.
            throw MacSelectionCaptureError();
        }
        if (error.code() == AccessibilityTextServiceErrorCode::selectionEmpty) {
            attempts = caretCopyAttempts;
        }
    } catch (...) {
    }
    if (pid == m_ownProcessIdentifier) {
        throw MacSelectionCaptureError();
    }
    QString text;
    try {
        auto awaited2 = m_clipboardCapture(MacTextTarget{pid, bundle}, attempts);
        text = co_await std::move(awaited2);
    } catch (...) {
        throw MacSelectionCaptureError();
    }
    if (isBlankText(text)) {
        throw MacSelectionCaptureError();
    }
    FocusedElementSnapshot snapshot;
    snapshot.appBundleIdentifier = bundle;
    snapshot.selectedText = text;
    snapshot.targetProcessIdentifier = pid;
    co_return snapshot;
}

} // namespace quorvane
