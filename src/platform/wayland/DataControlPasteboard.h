#pragma once

#include "platform/Pasteboard.h"

#include <QObject>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct wl_callback;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_device_v1_listener;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_source_v1_listener;

namespace quorvane {

class PipeWriter;
class SerialQueue;
class WaylandConnection;

// The clipboard and primary selection of a Wayland seat, through the wlroots data-control
// protocol (sway, KWin): it sees and sets both without keyboard focus, which is why it is used
// instead of Qt's clipboard (on Wayland Qt's clipboard says it owns the clipboard while nothing
// changed, and never sees another client's copy while unfocused).
//
// Thread: the main thread; events arrive through the connection's dispatch on it. Another
// owner's data is read on a reader thread from a pipe, each type within `readTimeout` and the
// whole within `totalTimeout`, so a hung owner ends in PasteboardError::timedOut and never
// freezes the program. Our own contents are written to their readers' pipes on a writer thread,
// never on the main thread.
//
// Ownership: made by create() from a connection that outlives it.
//
// What the protocol cannot tell, and what this does instead:
// - Who asks. A `send` event names only the type and the pipe, so a request of a lazy string
//   carries no requestor process: a paste, a clipboard manager copying the new contents and an
//   application that only looks at them are the same to us. A caller that counts requests as the
//   paste's consumption can only say "somebody read it after the chord".
// - Who owns. ownerProcessIdentifier() is always none (identifiesOwners() false): a caller waiting
//   for an application's copy can only say "the clipboard changed".
// - Stale requests. restoreItems() cannot refuse the late requests of a target that woke after the
//   paste gave up on it, since they cannot be told from anybody else's. It puts the contents back
//   and serves every reader: refusing them all for a while would take the user's clipboard away
//   from the user's own pastes and from clipboard managers. A target that wakes late may so paste
//   the user's clipboard.
//
// Behaviour at the edges: an offer with no type is read as one empty item (it restores as an
// empty clipboard); an offer replaced while it is read is read again from its successor (a copy
// of the old one would mix contents, and its owner may stop half-way); our own contents stop
// being served as soon as the compositor cancels them (another client took the clipboard), and
// the change count has then grown.
class DataControlPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    struct Options {
        // The most one type's data may take to arrive in whole.
        std::chrono::milliseconds readTimeout{800};
        // The most a whole read of the clipboard may take.
        std::chrono::milliseconds totalTimeout{3000};
        // How long a reader of our own contents has to take them before its pipe is closed.
        std::chrono::milliseconds sendTimeout{std::chrono::seconds(10)};
        // How many times a read begins again when the clipboard changes under it before it gives
        // up (timedOut): an owner that replaces its contents on and on leaves no copy to keep.
        int restartsOnChange = 2;
    };

    // Whether the compositor offers data-control and a seat to use it on.
    static bool isOffered(const WaylandConnection& connection);
    // The pasteboard of the connection's seat with its current selections known; none when the
    // compositor does not offer data-control (GNOME, weston) or the connection is gone.
    static std::unique_ptr<DataControlPasteboard> create(WaylandConnection& connection, Options options);
    static std::unique_ptr<DataControlPasteboard> create(WaylandConnection& connection) {
        return create(connection, Options{});
    }
    ~DataControlPasteboard() override;

    std::int64_t changeCount() override;
    QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits limits) override;
    QCoro::Task<std::optional<QString>> readString(PasteboardSelection selection) override;
    std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection selection) override;
    bool identifiesRequestors() const override { return false; }
    bool identifiesOwners() const override { return false; }
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool restoreItems(const std::vector<PasteboardItem>& items,
                      const PasteboardStaleRequests& stale) override;
    bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                         std::function<void(const PasteboardDataRequest&)> onRequest) override;

    // The types of an offer a saved copy keeps, in the offer's order: each once, without the
    // protocol targets and generated conversions of isUnsavedSelectionType. Every text alias is
    // kept: a restore offers each type under its own name with its own bytes.
    static std::vector<QString> keptTypes(const std::vector<QString>& offered);
    // The type a selection's text is read in, the UTF-8 ones first; none when it offers no text.
    static std::optional<QString> textType(const std::vector<QString>& offered);
    // The types a lazy string is offered under (all of them carry its UTF-8 bytes).
    static const std::vector<QString>& lazyTextTypes();

    struct Offer;
    struct Source;

private:
    DataControlPasteboard(WaylandConnection& connection, zwlr_data_control_manager_v1* manager,
                          Options options);
    bool isAvailable() const;
    // Sets `source` (its proxy made here) as the clipboard, counting the change; null clears it.
    bool setClipboard(std::unique_ptr<Source> source);
    QCoro::Task<QByteArray> receive(std::shared_ptr<Offer> offer, QString type, std::int64_t byteBudget,
                                    std::chrono::steady_clock::time_point deadline);
    // One type of `offer`; none when the clipboard changed meanwhile (the read begins again).
    QCoro::Task<std::optional<QByteArray>> readFromOffer(std::shared_ptr<Offer> offer,
                                                         std::uint64_t generation, QString type,
                                                         std::int64_t byteBudget,
                                                         std::chrono::steady_clock::time_point deadline);
    void serve(Source* source, const QString& type, int fd);
    void onSelection(zwlr_data_control_offer_v1* offer, bool primary);
    void onCancelled(Source* source);
    void onEchoWindowClosed(wl_callback* callback);
    void shutDown();

    static const ::zwlr_data_control_device_v1_listener deviceListener;
    static const ::zwlr_data_control_source_v1_listener sourceListener;

    WaylandConnection& m_connection;
    Options m_options;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::unique_ptr<SerialQueue> m_reader;
    std::unique_ptr<PipeWriter> m_writer;

    // Offers announced and not yet named by a selection event, and the current ones.
    std::vector<std::shared_ptr<Offer>> m_announced;
    std::shared_ptr<Offer> m_clipboard;
    std::shared_ptr<Offer> m_primary;
    // Every offer still alive (a read may hold one after it was replaced), so that none outlives
    // the device's proxies.
    std::vector<std::weak_ptr<Offer>> m_offers;
    // Grows with every clipboard selection event; a read compares it to know its offer stayed.
    std::uint64_t m_clipboardGeneration = 0;

    std::int64_t m_changeCount = 0;
    // Our writes whose own selection event has not come yet: their change is already counted, so
    // the event that echoes them is not. Each is forgotten when the compositor answers the sync
    // sent right after it (by then its echo, if the compositor sends one, has come).
    struct Echo {
        wl_callback* window = nullptr;
        // The types our source offered; none for a clearing write.
        std::optional<std::vector<QString>> types;
    };
    std::deque<Echo> m_echoes;

    // Our sources still set or still being cancelled, and the one set last.
    std::vector<std::unique_ptr<Source>> m_sources;
    Source* m_current = nullptr;
    // What writeItems last put on the clipboard, and the change count just after it: while both
    // still hold, a read is answered from memory rather than through our own pipes.
    std::optional<std::vector<PasteboardItem>> m_written;
    std::int64_t m_writtenAt = 0;
};

} // namespace quorvane
