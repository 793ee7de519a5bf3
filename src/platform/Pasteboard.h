#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// One (type, bytes) pair of a clipboard item. On X11 the type is the selection target's name
// ("UTF8_STRING", "text/html", "image/png", an application's own name).
struct PasteboardRepresentation {
    QString type;
    QByteArray data;
    bool operator==(const PasteboardRepresentation&) const = default;
};

struct PasteboardItem {
    std::vector<PasteboardRepresentation> representations;
    bool operator==(const PasteboardItem&) const = default;
};

// Password managers mark what they copy with this type and the data "secret"; clipboard history
// programs keep no copy of contents so marked.
QString passwordManagerHintType();
// Whether `items` carry that mark.
bool carriesSecretHint(const std::vector<PasteboardItem>& items);

// Whether a type is left out of a saved copy of the clipboard, whatever window system carries
// it: the X selection protocol's own targets and server-side resources (XWayland and mutter pass
// them on as MIME types), GTK's in-process text buffer formats, and the image conversions an
// owner makes from its PNG (`allTypes`: every type the owner offers).
bool isUnsavedSelectionType(const QString& type, const std::vector<QString>& allTypes);

// Which X selection an operation works on. The clipboard is what copy and paste chords use;
// the primary selection is what xterm and friends hand out for a plain selection.
enum class PasteboardSelection : std::uint8_t { clipboard, primary };

// A request for the data of a lazily provided string: who asked and for which type.
struct PasteboardDataRequest {
    QString type;
    // Process that owns the requesting window, when the window system can tell.
    std::optional<std::int64_t> requestorProcessIdentifier;
};

class PasteboardError final : public Error {
public:
    enum class Kind : std::uint8_t {
        // The current owner did not answer in time (a hung application).
        timedOut,
        // The contents are larger than the caller allowed.
        limitExceeded,
        // No connection to the window system.
        unavailable,
    };
    explicit PasteboardError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
};

// The requests contents put back after a paste chord refuse. An application that took the chord
// up only after the paste had given up on it (it hung meanwhile) asks when it wakes, and must not
// paste the user's own clipboard. Its requests name the time of the key press that caused them
// (ICCCM lets an owner refuse a request from before it took the selection); a request that names
// no time cannot be placed, and is refused for a while.
struct PasteboardStaleRequests {
    // Whose requests: the paste's target; none: any process but this one.
    std::optional<std::int64_t> processIdentifier;
    // How long after the write a request of that process without a time is refused.
    std::chrono::milliseconds untimedFor{0};
    bool operator==(const PasteboardStaleRequests&) const = default;
};

struct PasteboardReadLimits {
    int maxRepresentations = 128;
    std::int64_t maxBytes = 32 * 1024 * 1024;
};

// The desktop's clipboard. Main thread only; reads of another application's data run off the
// GUI thread and are bounded in time, so a hung owner never freezes the program.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Grows by one on every change of the clipboard's owner, our own writes included. A write
    // by this object is already counted when the write returns.
    virtual std::int64_t changeCount() = 0;

    // Every representation of the current clipboard contents (no item when nobody owns it).
    // Protocol targets and conversions the owner generates from another target are left out.
    // Throws PasteboardError (timedOut, limitExceeded, unavailable).
    virtual QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits limits) = 0;

    // The plain text of a selection, or none when it holds no text. Throws PasteboardError.
    virtual QCoro::Task<std::optional<QString>> readString(PasteboardSelection selection) = 0;

    // The process owning a selection, when known.
    virtual std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection selection) = 0;

    // Whether ownerProcessIdentifier names the application behind every owner. False where some
    // owners show as nobody (Wayland's data-control names no client behind an offer) or as a
    // go-between (a Wayland client's copy under XWayland owned by the compositor's X client):
    // an application's copy cannot then be told from another's by its owner.
    virtual bool identifiesOwners() const { return true; }

    // Replaces the clipboard with `items`; with no item the clipboard is left without owner.
    // False when the window system refused the write.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;

    // writeItems, for the user's contents put back after a paste chord: while they stay on the
    // clipboard, `stale` requests (of the given process, timed before this write) are refused.
    // A clipboard that cannot tell who asks (one kept in memory) refuses nothing.
    virtual bool restoreItems(const std::vector<PasteboardItem>& items,
                              const PasteboardStaleRequests& /*stale*/) {
        return writeItems(items);
    }

    // Whether a data request names the process that asked. False (Wayland's data-control): every
    // request looks the same, a clipboard manager's or an application's reacting to the change
    // as much as the paste target's.
    virtual bool identifiesRequestors() const { return true; }

    // Resumes once what the last write put on the clipboard is what a paste gets, or after
    // `bound`. At once where the write itself is the offer. A clipboard that a compositor relays
    // to its own clients (XWayland's, on GNOME) is theirs only once the compositor has taken note
    // of the new owner: a paste chord sent before that pastes the previous contents.
    virtual QCoro::Task<void> waitUntilOffered(std::chrono::milliseconds /*bound*/) { co_return; }

    // Replaces the clipboard with a string handed out only when somebody asks for it, plus the
    // eager `markers`. `onRequest` runs on the main thread for every request of the string,
    // before the data is sent. False when the write was refused.
    virtual bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                                 std::function<void(const PasteboardDataRequest&)> onRequest) = 0;
};

} // namespace quorvane
