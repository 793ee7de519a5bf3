#pragma once

#include "core/Async.h"
#include "platform/Pasteboard.h"
#include "platform/x11/X11SelectionReader.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct _XDisplay;

namespace quorvane {

// The X11 CLIPBOARD. Writes go through Qt's clipboard (Qt answers the requests); a native
// event filter sees each SelectionRequest before Qt answers it, which tells who asked for a
// lazily provided string. Reads of other owners run on a reader thread with their own display
// connection and a time-out. The change count follows the XFixes owner-change events.
// While the clipboard still holds what writeItems put there (no owner change since), a read
// returns those items from memory: after a paste has put the user's clipboard back, the next
// paste's snapshot would otherwise be served, target by target, by our own event loop.
// Contents put back with restoreItems refuse the stale requests themselves: the filter answers
// them with a refusal before Qt could answer with the data.
// What the program owns when it ends (the user's clipboard, put back after a paste) is handed to
// a running clipboard manager by Qt's clipboard as the application object goes (SAVE_TARGETS,
// the wait bounded by Qt at 5 s): the program must end by leaving main(), never by _exit.
// Under XWayland on GNOME (Requestors::bridged) the clipboard is the one mutter keeps in step
// with its Wayland clients', and a write is theirs only once mutter has asked the new owner for
// its types (waitUntilOffered).
// Main thread; needs the xcb platform.
class X11Pasteboard final : public QObject, public Pasteboard, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Who asks for the data. `Requestors::named`: the X client that asks is the reader (X11,
    // XWayland's own windows). `Requestors::bridged`: a Wayland compositor's own X client asks for
    // its Wayland clients (mutter on GNOME, measured: a Wayland reader's requests came from
    // mutter's pid), so a request says only that somebody asked.
    enum class Requestors : std::uint8_t { named, bridged };

    explicit X11Pasteboard(Requestors requestors = Requestors::named);
    ~X11Pasteboard() override;

    bool identifiesRequestors() const override { return m_requestors == Requestors::named; }
    // Bridged, a Wayland client's copy is owned by the compositor's X client.
    bool identifiesOwners() const override { return m_requestors == Requestors::named; }

    std::int64_t changeCount() override;
    QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits limits) override;
    QCoro::Task<std::optional<QString>> readString(PasteboardSelection selection) override;
    std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection selection) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool restoreItems(const std::vector<PasteboardItem>& items,
                      const PasteboardStaleRequests& stale) override;
    bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                         std::function<void(const PasteboardDataRequest&)> onRequest) override;
    QCoro::Task<void> waitUntilOffered(std::chrono::milliseconds bound) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    X11SelectionReader::Options readerOptions;
    // After the compositor asked for the types, the time it is given to read Qt's answer and
    // offer them to its clients.
    std::chrono::milliseconds relaySettle{30};

private:
    // Counts the owner changes that have arrived; with `roundTrip`, after the server has handled
    // every request made so far.
    void drainEvents(bool roundTrip = true);
    // Qt claims the clipboard with the last server time its own connection has seen; when that
    // is older than the current owner's claim the server ignores the claim. Moves Qt's time on
    // to the latest owner change this object has seen.
    void bringQtTimeForward();
    // The clipboard's owner window when it is one of Qt's (the client the window ids of Qt's
    // connection belong to), else none.
    unsigned long ownClipboardWindow();

    _XDisplay* m_display = nullptr;
    Requestors m_requestors;
    int m_xfixesEventBase = 0;
    unsigned long m_clipboard = 0;
    unsigned long m_targets = 0;
    unsigned long m_primary = 0;
    // The resource id base and mask of Qt's X connection, which owns our clipboard windows.
    unsigned int m_qtResourceBase = 0;
    unsigned int m_qtResourceMask = 0;
    std::int64_t m_changeCount = 0;
    // The server time of the latest owner change seen (0: none yet).
    unsigned long m_lastChangeTime = 0;
    std::unique_ptr<SerialQueue> m_reader;

    // What writeItems last put on the clipboard, and the change count just after it.
    std::optional<std::vector<PasteboardItem>> m_written;
    std::int64_t m_writtenAt = 0;

    // The lazily provided string currently on the clipboard.
    unsigned long m_lazyOwner = 0;
    std::function<void(const PasteboardDataRequest&)> m_onRequest;

    // What the contents restoreItems put on the clipboard refuse, while its window owns it.
    struct Refusal {
        unsigned long owner = 0;
        std::optional<std::int64_t> processIdentifier;
        // The server time at which they took the clipboard (0: unknown, no timed request is refused).
        unsigned long restoredAt = 0;
        std::chrono::steady_clock::time_point untimedUntil;
    };
    std::optional<Refusal> m_refusal;

    // Every write counts; the last one the compositor asked the types of.
    std::uint64_t m_writes = 0;
    std::uint64_t m_offeredWrite = 0;
    // Fired (on the next turn) when the compositor asks for the types of the last write.
    std::optional<CancellationToken> m_offerWait;
    // Whether the request (an xcb_selection_request_event_t) is one the restored contents refuse.
    bool isStale(const void* request);
};

} // namespace quorvane
