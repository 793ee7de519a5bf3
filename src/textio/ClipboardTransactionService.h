#pragma once

#include "core/CancellationToken.h"
#include "core/Error.h"
#include "platform/KeyEventPoster.h"
#include "platform/Pasteboard.h"
#include "platform/WindowSystem.h"
#include "textio/ClipboardShortcutTable.h"
#include "textio/FocusedElementSnapshot.h"
#include "textio/PasteOutcome.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

enum class ClipboardTransactionErrorCode : std::uint8_t {
    transactionBusy,
    targetApplicationUnavailable,
    clipboardBackupFailed,
    copyEventUnavailable,
    copyNotObserved,
    copiedTextUnavailable,
    pasteboardWriteFailed,
    pasteEventUnavailable,
    clipboardArchiveLimitExceeded,
    clipboardRestoreFailed,
    // A later paste of a stream found another window in front than the one the stream began in.
    targetWindowChanged,
    // A later paste of a stream: the target never asked for the text within the request
    // time-out (a hung application, a stuck clipboard handler), so the text is not in it.
    pasteNotConsumed,
};

class ClipboardTransactionError final : public Error {
public:
    explicit ClipboardTransactionError(ClipboardTransactionErrorCode code) : m_code(code) {}
    ClipboardTransactionErrorCode code() const { return m_code; }
    QString localizedDescription() const override;

private:
    ClipboardTransactionErrorCode m_code;
};

struct TextTarget {
    std::int64_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    // Accessibility saw a caret without a selection: the primary selection can then only hold an
    // older one (Qt keeps its last selection there), and the copy does not read it.
    bool caretWithoutSelection = false;
    bool operator==(const TextTarget&) const = default;
};

// What the window under the keyboard looks like before a paste.
struct PasteFocus {
    std::optional<QString> bundleIdentifier;
    bool isDesktop = false;
    // 0 when the focus could be read.
    int readStatus = 0;
};

// Pastes text into the frontmost application and copies its selection through the clipboard
// and synthetic keystrokes, keeping the user's clipboard: it is read whole before and put back
// after, unless somebody else wrote the clipboard in between. What it writes for itself is marked
// for clipboard history programs to skip (transactionMarkers). Contents a password manager marked
// secret are not put back: the clipboard is left empty, since the manager's own clear timer no
// longer reaches what this program owns. Put back after a paste chord, the user's contents refuse
// the target's stale requests (PasteboardStaleRequests): a target that takes the chord up late
// pastes nothing. A terminal (by the shortcut table or its pseudo-terminal) never gets a plain
// Ctrl+C, and what is pasted into one has no control characters it would act on. One transaction
// at a time; main thread.
class ClipboardTransactionService : public QObject {
    Q_OBJECT
public:
    ClipboardTransactionService(Pasteboard& pasteboard, KeyEventPoster& poster, WindowSystem& windowSystem,
                                QObject* parent = nullptr);

    int capturePollAttempts = 80;
    std::chrono::milliseconds pollInterval{5};
    // How long a paste waits for the target to ask for the text; the request itself ends the
    // wait, so a target that asks at once costs no more than its asking.
    std::chrono::milliseconds pasteRequestTimeout{800};
    // How long the text may take to be offered to the target before the chord goes anyway.
    std::chrono::milliseconds pasteOfferTimeout{500};
    std::chrono::milliseconds pasteRestoreDelay{250};
    // After a paste the target did not take in time, how long its requests that name no time are
    // refused (those that name one are refused while the user's contents stay).
    std::chrono::milliseconds untimedLateRequestRefusal{10000};
    // After a copy was given up, a copy that lands this late is still undone.
    std::chrono::milliseconds lateCopyGracePeriod{600};
    int maxArchiveItemCount = 32;
    int maxArchiveRepresentationCount = 128;
    std::int64_t maxArchiveBytes = 32 * 1024 * 1024;

    ClipboardShortcutTable shortcuts = ClipboardShortcutTable::standard();
    std::int64_t ownProcessIdentifier;

    // Replaceable steps (tests).
    std::function<std::optional<FrontmostApplication>()> frontmostApplication;
    // Waits `duration`; ends early with CancellationError when `token` fires.
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)> sleep;
    std::function<PasteFocus()> focusProbe;

    // Pastes `text` (the later pieces of a stream) and throws pasteNotConsumed when the target
    // did not ask for it, by the same check and time-out as the first paste. With
    // `targetWindow`, only while that window is in front, checked again right before the chord
    // (throws targetWindowChanged otherwise). A cancelled paste ends at the next check, puts
    // the user's clipboard back and throws CancellationError.
    QCoro::Task<void> paste(QString text, std::optional<std::uint64_t> targetWindow = std::nullopt,
                            CancellationToken cancellation = CancellationToken());
    // Pastes unless the desktop background has the focus (nothing happens then) or the target
    // has no safe paste chord; reports whether the target asked for the text. A window whose
    // class cannot be read has no known chord. With `targetWindow`, only into that window, as
    // `paste` (throws targetWindowChanged).
    QCoro::Task<PasteOutcome> pasteIfFocusAllows(QString text,
                                                 CancellationToken cancellation = CancellationToken(),
                                                 std::optional<std::uint64_t> targetWindow = std::nullopt);
    // The target's selection, untrimmed: its primary selection when the target owns it with text
    // (no key is posted and the clipboard does not change hands), else a copy with its copy
    // chord, taken only from a clipboard change the target itself made; where the pasteboard
    // names no owners (Pasteboard::identifiesOwners), from the first change while the target is
    // in front. A terminal the shortcut table does not know gets no copy chord.
    QCoro::Task<QString> captureSelectionByCopy(TextTarget target, std::optional<int> attempts,
                                                CancellationToken cancellation = CancellationToken());

    static bool classifyPasteFocusAsDesktop(const PasteFocus& focus);
    bool isTransactionInProgress() const { return m_transactionInProgress; }

    // The marker types written with everything a transaction puts on the clipboard (each paste,
    // the copy's transient text): clipboard history programs keep no copy of it.
    static std::vector<PasteboardRepresentation> transactionMarkers();
    // `text` as it is pasted into a terminal: without control characters other than tab and line
    // feed (a carriage return becomes a line feed) and without bidirectional embeddings,
    // overrides and isolates.
    static QString withoutTerminalControls(const QString& text);

private:
    struct Guard;
    QCoro::Task<bool> pasteTransaction(QString text, KeyChord chord, std::optional<std::int64_t> targetPid,
                                       std::optional<std::uint64_t> targetWindow,
                                       CancellationToken cancellation);
    ClipboardShortcuts shortcutsForFront(const std::optional<FrontmostApplication>& front) const;
    QCoro::Task<std::vector<PasteboardItem>> archivePasteboard();
    // With `stale`, the restore follows a paste chord (Pasteboard::restoreItems).
    void restorePasteboard(const std::vector<PasteboardItem>& archive,
                           const std::optional<PasteboardStaleRequests>& stale = std::nullopt);
    void restoreIfUnchanged(const std::vector<PasteboardItem>& archive, std::int64_t expectedChangeCount,
                            const std::optional<PasteboardStaleRequests>& stale = std::nullopt);
    // The target's primary selection, when it owns it and it holds text that is not blank.
    QCoro::Task<std::optional<QString>> primarySelectionOf(std::int64_t targetPid);
    std::int64_t writeTransientString(const QString& text, std::int64_t expectedChangeCount);
    std::optional<std::int64_t> frontmostPid();
    void watchForLateCopy(std::vector<PasteboardItem> archive, std::int64_t changeCount,
                          std::int64_t targetPid);

    Pasteboard& m_pasteboard;
    KeyEventPoster& m_poster;
    WindowSystem& m_windowSystem;
    bool m_transactionInProgress = false;
    std::uint64_t m_transactionGeneration = 0;
};

} // namespace quorvane
