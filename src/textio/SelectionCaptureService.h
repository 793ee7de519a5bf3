#pragma once

#include "core/CancellationToken.h"
#include "core/Error.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/FocusedElementSnapshot.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace quorvane {

class SelectionCaptureError final : public Error {
public:
    enum class Code : std::uint8_t { selectionUnavailable };
    Code code() const { return Code::selectionUnavailable; }
    QString localizedDescription() const override;
};

// What has the user selected in the panel's target? The accessibility interface first, a
// synthetic copy second. Every failure is `selectionUnavailable`. Main thread.
class SelectionCaptureService {
public:
    using AccessibilityCapture =
        std::function<QCoro::Task<FocusedElementSnapshot>(std::optional<RunningApplication>)>;
    using ClipboardCapture = std::function<QCoro::Task<QString>(TextTarget, std::optional<int>)>;
    // The copy, ended by the capture's cancellation.
    using CancellableClipboardCapture =
        std::function<QCoro::Task<QString>(TextTarget, std::optional<int>, CancellationToken)>;
    using IsRunning = std::function<bool(std::int64_t)>;

    SelectionCaptureService(AccessibilityCapture accessibilityCapture, ClipboardCapture clipboardCapture,
                            IsRunning isRunning, std::int64_t ownProcessIdentifier);
    SelectionCaptureService(AccessibilityCapture accessibilityCapture,
                            CancellableClipboardCapture clipboardCapture, IsRunning isRunning,
                            std::int64_t ownProcessIdentifier);

    // A snapshot whose trimmed selection is not empty, with the target's process identifier and
    // the application's window (the one in front when it was chosen), where known.
    // A cancelled capture throws CancellationError (the copy gives the clipboard back first).
    QCoro::Task<FocusedElementSnapshot>
    captureSelection(std::optional<RunningApplication> application,
                     CancellationToken cancellation = CancellationToken()) const;

    // Checks the copy waits for when accessibility saw a caret without selection.
    static constexpr int caretCopyAttempts = 40;

private:
    AccessibilityCapture m_accessibilityCapture;
    CancellableClipboardCapture m_clipboardCapture;
    IsRunning m_isRunning;
    std::int64_t m_ownProcessIdentifier;
};

} // namespace quorvane
