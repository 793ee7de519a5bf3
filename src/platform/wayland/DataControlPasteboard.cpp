/*
 * Reads and sets the clipboard through the wlr data-control protocol. The device listener collects
 * offers as the compositor announces them, onSelection() makes one of them the clipboard or the
 * primary selection, and the read coroutines pull its bytes through a pipe on the reader queue. A
 * write publishes a Source, whose bytes serve() hands to the pipe writer when a client asks.
 * m_clipboardGeneration moves whenever the known clipboard offer is replaced, so a suspended read
 * can tell; m_changeCount counts each of our own writes once, with m_echoes absorbing the
 * compositor's echo. shutDown() ends both directions.
 */
#include "platform/wayland/DataControlPasteboard.h"

#include "core/Async.h"
#include "platform/wayland/DataControlPipes.h"
#include "platform/wayland/WaylandConnection.h"

#include <QCoroFuture>
#include <QPointer>
#include <algorithm>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace quorvane {

using Clock = std::chrono::steady_clock;

// Shared between the current selection and the reads running on it. destroy() can run before the
// last reference goes: shutDown() uses that to drop the proxy under a running read, which is why
// receive() tests the proxy for null first.
struct DataControlPasteboard::Offer {
    explicit Offer(zwlr_data_control_offer_v1* offerProxy) : proxy(offerProxy) {}
    ~Offer() { destroy(); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;
    void destroy() {
        if (proxy) {
            zwlr_data_control_offer_v1_destroy(proxy);
            proxy = nullptr;
        }
    }
    zwlr_data_control_offer_v1* proxy;
    std::vector<QString> types;
};

// The protocol listener holds a raw pointer to this object, so it has to live as long as its
// proxy. m_sources owns it from setClipboard() until the cancelled event or shutDown().
struct DataControlPasteboard::Source {
    DataControlPasteboard* owner = nullptr;
    zwlr_data_control_source_v1* proxy = nullptr;
    // Every type offered, with its bytes.
    std::vector<PasteboardRepresentation> representations;
    // For a lazy string: the text types (their bytes are in `representations` too) and who
    // hears of each request for them.
    bool lazy = false;
    std::function<void(const PasteboardDataRequest&)> onRequest;

    ~Source() {
        if (proxy) {
            zwlr_data_control_source_v1_destroy(proxy);
        }
    }
    std::vector<QString> types() const {
        std::vector<QString> list;
        for (const auto& representation : representations) {
            list.push_back(representation.type);
        }
        return list;
    }
};

namespace {

// Types arrive one event at a time and keep the order in which they were announced. A repeated
// type is dropped, so the list compares cleanly with the types of an echo.
const zwlr_data_control_offer_v1_listener offerListener = {
    [](void* data, zwlr_data_control_offer_v1*, const char* type) {
        auto& types = static_cast<DataControlPasteboard::Offer*>(data)->types;
        const QString name = QString::fromUtf8(type);
        if (std::find(types.begin(), types.end(), name) == types.end()) {
            types.push_back(name);
        }
    },
};

// Taken by value so that sorting leaves the callers' order alone; the compositor need not repeat
// our types in the order we offered them.
bool sameTypes(std::vector<QString> a, std::vector<QString> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

const zwlr_data_control_device_v1_listener DataControlPasteboard::deviceListener = {
    // data_offer
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        auto offer = std::make_shared<Offer>(proxy);
        // The type events follow this one, so the listener has to be attached before returning.
        // The shared_ptr keeps the Offer at a fixed address for it.
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer.get());
        // m_offers holds weak references just so that shutDown() can reach offers that only a
        // running read still owns. Pruning here keeps the list from growing with every selection.
        std::erase_if(self->m_offers, [](const std::weak_ptr<Offer>& known) { return known.expired(); });
        self->m_offers.push_back(offer);
        self->m_announced.push_back(std::move(offer));
    },
    // selection
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        static_cast<DataControlPasteboard*>(data)->onSelection(proxy, false);
    },
    // finished: the seat went away; nothing can be read or set through this device any more.
    [](void* data, zwlr_data_control_device_v1*) { static_cast<DataControlPasteboard*>(data)->shutDown(); },
    // primary_selection
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        static_cast<DataControlPasteboard*>(data)->onSelection(proxy, true);
    },
};

const zwlr_data_control_source_v1_listener DataControlPasteboard::sourceListener = {
    // send
    [](void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
        auto* source = static_cast<Source*>(data);
        source->owner->serve(source, QString::fromUtf8(type), fd);
    },
    // cancelled
    [](void* data, zwlr_data_control_source_v1*) {
        auto* source = static_cast<Source*>(data);
        source->owner->onCancelled(source);
    },
};

bool DataControlPasteboard::isOffered(const WaylandConnection& connection) {
    return connection.isConnected() && connection.seat() &&
           connection.hasGlobal(QString::fromLatin1(zwlr_data_control_manager_v1_interface.name));
}

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::create(WaylandConnection& connection,
                                                                     Options options) {
    if (!isOffered(connection)) {
        return nullptr;
    }
    // Version 2 brings the primary selection.
    auto* manager = connection.bind<zwlr_data_control_manager_v1>(&zwlr_data_control_manager_v1_interface, 2);
    if (!manager) {
        return nullptr;
    }
    std::unique_ptr<DataControlPasteboard> pasteboard(
        new DataControlPasteboard(connection, manager, options));
    // The device's first events are the selections as they are now; they are no change.
    connection.roundTrip(std::chrono::seconds(1));
    pasteboard->m_changeCount = 0;
    return pasteboard;
}

DataControlPasteboard::DataControlPasteboard(WaylandConnection& connection,
                                             zwlr_data_control_manager_v1* manager, Options options)
    : m_connection(connection), m_options(options), m_manager(manager),
      m_reader(std::make_unique<SerialQueue>(QStringLiteral("com.quorvane.clipboard.wayland-reader"))),
      m_writer(std::make_unique<PipeWriter>(QStringLiteral("qv-clip-writer"))) {
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, connection.seat());
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    connect(&connection, &WaylandConnection::connectionLost, this, &DataControlPasteboard::shutDown);
}

DataControlPasteboard::~DataControlPasteboard() {
    // After an earlier shutDown() this finds empty lists and a null device. The device has to go
    // before the manager, and the flush sends the destroy requests out.
    shutDown();
    if (m_manager) {
        zwlr_data_control_manager_v1_destroy(m_manager);
    }
    m_connection.flush();
}

// Afterwards isAvailable() is false for good: writes return false and new reads throw. Destroying
// the echo callbacks first keeps their done events from reaching this object later, and m_current
// is cleared before m_sources because it points into it.
void DataControlPasteboard::shutDown() {
    for (const Echo& echo : m_echoes) {
        wl_callback_destroy(echo.window);
    }
    m_echoes.clear();
    m_current = nullptr;
    m_written.reset();
    m_sources.clear();
    m_announced.clear();
    m_clipboard.reset();
    m_primary.reset();
    // A read still running keeps its offer; its proxy goes now, with the device it came from.
    for (const std::weak_ptr<Offer>& weak : m_offers) {
        if (const auto offer = weak.lock()) {
            offer->destroy();
        }
    }
    m_offers.clear();
    ++m_clipboardGeneration;
    if (m_device) {
        zwlr_data_control_device_v1_destroy(m_device);
        m_device = nullptr;
    }
}

bool DataControlPasteboard::isAvailable() const {
    return m_device && m_connection.isConnected();
}

// Keeps the owner's order and the first of any duplicates; readItems() reads the types in this
// order.
std::vector<QString> DataControlPasteboard::keptTypes(const std::vector<QString>& offered) {
    std::vector<QString> kept;
    for (const QString& type : offered) {
        if (!isUnsavedSelectionType(type, offered) &&
            std::find(kept.begin(), kept.end(), type) == kept.end()) {
            kept.push_back(type);
        }
    }
    return kept;
}

// Our order of preference decides, not the owner's: an offer of STRING and then UTF8_STRING gives
// UTF8_STRING. STRING comes last because readString() has to decode it as Latin-1.
std::optional<QString> DataControlPasteboard::textType(const std::vector<QString>& offered) {
    for (const char* preferred :
         {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"}) {
        const QString type = QString::fromLatin1(preferred);
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) {
            return type;
        }
    }
    return std::nullopt;
}

// Used twice, and both uses must agree: writeLazyString() offers these types, and serve() reports
// a request to the caller only when it is for one of them, so reading a marker stays silent.
const std::vector<QString>& DataControlPasteboard::lazyTextTypes() {
    static const std::vector<QString> types = {
        QStringLiteral("text/plain;charset=utf-8"),
        QStringLiteral("text/plain"),
        QStringLiteral("UTF8_STRING"),
        QStringLiteral("TEXT"),
        QStringLiteral("STRING"),
    };
    return types;
}

// A null proxy means the selection was cleared. A primary selection change returns early and
// touches neither the generation nor the change count.
void DataControlPasteboard::onSelection(zwlr_data_control_offer_v1* proxy, bool primary) {
    std::shared_ptr<Offer> offer;
    if (proxy) {
        const auto announced =
            std::find_if(m_announced.begin(), m_announced.end(),
                         [proxy](const auto& candidate) { return candidate->proxy == proxy; });
        if (announced != m_announced.end()) {
            offer = std::move(*announced);
            m_announced.erase(announced);
        }
    }
    if (primary) {
        m_primary = std::move(offer);
        return;
    }
    m_clipboard = std::move(offer);
    // Our own echo moves the generation too, since it brings a new offer object, even though it
    // does not count as a change.
    ++m_clipboardGeneration;
    // The echo of our own oldest write still waiting is already counted.
    if (!m_echoes.empty()) {
        const Echo& echo = m_echoes.front();
        // Only the oldest echo is compared, as the compositor handles our writes in order. An echo
        // without types stands for a clear and matches an empty clipboard. Writing types a and b
        // moves the count from 0 to 1, the echoed offer of b and a leaves it at 1, and another
        // client's copy makes it 2.
        const bool echoed =
            echo.types ? m_clipboard && sameTypes(*echo.types, m_clipboard->types) : !m_clipboard;
        if (echoed) {
            wl_callback_destroy(echo.window);
            m_echoes.pop_front();
            return;
        }
    }
    ++m_changeCount;
}

// The done event of a sync follows everything the compositor sent for earlier requests. An echo
// still waiting at that point is not coming, and keeping it would swallow a later copy by another
// client that happens to have the same types.
void DataControlPasteboard::onEchoWindowClosed(wl_callback* callback) {
    const auto echo = std::find_if(m_echoes.begin(), m_echoes.end(),
                                   [callback](const Echo& waiting) { return waiting.window == callback; });
    if (echo != m_echoes.end()) {
        wl_callback_destroy(callback);
        m_echoes.erase(echo);
    }
}

std::int64_t DataControlPasteboard::changeCount() {
    return m_changeCount;
}

// A null source clears the clipboard. m_written is dropped even when the write fails; writeItems()
// sets it again after a success.
bool DataControlPasteboard::setClipboard(std::unique_ptr<Source> source) {
    m_current = nullptr;
    m_written.reset();
    if (!isAvailable()) {
        return false;
    }
    // The offer we knew is no longer the clipboard, whether or not the compositor echoes ours.
    m_clipboard.reset();
    ++m_clipboardGeneration;
    Echo echo;
    if (source) {
        source->owner = this;
        source->proxy = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source->proxy, &sourceListener, source.get());
        // The types must all be offered before set_selection; the protocol treats a later offer as
        // an error.
        for (const QString& type : source->types()) {
            zwlr_data_control_source_v1_offer(source->proxy, type.toUtf8().constData());
        }
        echo.types = source->types();
        zwlr_data_control_device_v1_set_selection(m_device, source->proxy);
        m_current = source.get();
        // Sources replaced earlier stay in the list until they are cancelled, so requests already
        // on their way can still be served. Moving the unique_ptr does not move the Source, so
        // m_current stays valid.
        m_sources.push_back(std::move(source));
    } else {
        zwlr_data_control_device_v1_set_selection(m_device, nullptr);
    }
    static const wl_callback_listener echoWindowListener = {
        [](void* data, wl_callback* callback, std::uint32_t) {
            static_cast<DataControlPasteboard*>(data)->onEchoWindowClosed(callback);
        },
    };
    // The sync has to come after set_selection, otherwise its done event could close the window
    // before the echo arrives.
    echo.window = wl_display_sync(m_connection.display());
    wl_callback_add_listener(echo.window, &echoWindowListener, this);
    m_echoes.push_back(std::move(echo));
    m_connection.flush();
    ++m_changeCount;
    return true;
}

// A selection is one flat set of types without items, so the first representation of each type
// wins. Items {text/plain "a", text/html} and {text/plain "b"} are offered as text/plain "a" and
// text/html. m_written keeps the full list, so our own readItems() still returns both items. With
// nothing to offer, the clipboard is cleared.
bool DataControlPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    auto source = std::make_unique<Source>();
    for (const PasteboardItem& item : items) {
        for (const PasteboardRepresentation& representation : item.representations) {
            const auto& existing = source->representations;
            if (std::none_of(existing.begin(), existing.end(),
                             [&](const auto& kept) { return kept.type == representation.type; })) {
                source->representations.push_back(representation);
            }
        }
    }
    const bool empty = source->representations.empty();
    if (!setClipboard(empty ? nullptr : std::move(source))) {
        return false;
    }
    // Both fields are set after setClipboard(), which resets m_written and raises m_changeCount.
    m_written = empty ? std::vector<PasteboardItem>{} : items;
    m_writtenAt = m_changeCount;
    return true;
}

bool DataControlPasteboard::restoreItems(const std::vector<PasteboardItem>& items,
                                         const PasteboardStaleRequests& /*stale*/) {
    // No request can be placed (see the header): the contents go back for every reader.
    return writeItems(items);
}

// Only the notification is lazy: the bytes are encoded now and kept in the source. m_written stays
// unset, so readItems() reads even our own lazy string back through its offer.
bool DataControlPasteboard::writeLazyString(const QString& text,
                                            const std::vector<PasteboardRepresentation>& markers,
                                            std::function<void(const PasteboardDataRequest&)> onRequest) {
    auto source = std::make_unique<Source>();
    const QByteArray utf8 = text.toUtf8();
    for (const QString& type : lazyTextTypes()) {
        source->representations.push_back({type, utf8});
    }
    for (const PasteboardRepresentation& marker : markers) {
        source->representations.push_back(marker);
    }
    source->lazy = true;
    source->onRequest = std::move(onRequest);
    return setClipboard(std::move(source));
}

void DataControlPasteboard::serve(Source* source, const QString& type, int fd) {
    // Takes ownership of the descriptor at once, so that it is closed on every way out.
    UniqueFd pipe(fd);
    const auto& representations = source->representations;
    const auto found = std::find_if(representations.begin(), representations.end(),
                                    [&](const auto& representation) { return representation.type == type; });
    if (found == representations.end()) {
        return; // a type we never offered: the reader gets an empty answer
    }
    // Copied before the callback runs, because the callback may replace the clipboard; neither
    // source nor found is used after it.
    const QByteArray data = found->data;
    const auto& textTypes = lazyTextTypes();
    // Requests of a string we have since replaced ourselves are still served (they were made
    // while it was the clipboard), but its caller has moved on and hears of them no more.
    if (source->lazy && source == m_current && source->onRequest &&
        std::find(textTypes.begin(), textTypes.end(), type) != textTypes.end()) {
        // Copied: the callback may replace the clipboard, and so this source's callback.
        auto callback = source->onRequest;
        // Runs before the bytes go to the writer, so the caller hears of the request before the
        // reader can have its answer.
        callback(PasteboardDataRequest{type, std::nullopt});
    }
    m_writer->write(std::move(pipe), data, m_options.sendTimeout);
}

void DataControlPasteboard::onCancelled(Source* source) {
    // Cancelling the current source means someone else took the clipboard, so the remembered items
    // no longer describe it. For a source we replaced ourselves, m_written may already belong to
    // the newer write and is left alone.
    if (source == m_current) {
        m_current = nullptr;
        m_written.reset();
    }
    // This destroys the source and its proxy; the pointer must not be used afterwards.
    std::erase_if(m_sources, [source](const auto& kept) { return kept.get() == source; });
}

// The parameters are values because the coroutine keeps them across its suspension. Nothing after
// the wait touches this object, which may be gone by then.
QCoro::Task<QByteArray> DataControlPasteboard::receive(std::shared_ptr<Offer> offer, QString type,
                                                       std::int64_t byteBudget, Clock::time_point deadline) {
    if (!offer->proxy || !isAvailable()) {
        throw PasteboardError(PasteboardError::Kind::unavailable);
    }
    TransferPipe pipe = TransferPipe::make();
    zwlr_data_control_offer_v1_receive(offer->proxy, type.toUtf8().constData(), pipe.writeEnd.get());
    // The request carries a copy of the write end; ours must go, or the pipe never ends.
    m_connection.flush();
    pipe.writeEnd.reset();
    // The tighter bound wins: with 3 s left until the deadline and a readTimeout of 1 s, the read
    // ends after 1 s.
    const auto readDeadline = std::min(deadline, Clock::now() + m_options.readTimeout);
    // The job shares ownership of the read end, so the descriptor stays open until the read is
    // over, whatever happens to this coroutine.
    auto readEnd = std::make_shared<UniqueFd>(std::move(pipe.readEnd));
    QFuture<QByteArray> reading = m_reader->run(
        [readEnd, byteBudget, readDeadline] { return readPipeToEnd(*readEnd, byteBudget, readDeadline); });
    QByteArray data = co_await reading;
    co_return data;
}

// Gives the bytes, or nullopt when the clipboard was replaced during the read, which tells
// readItems() to start over. It throws when the read failed under an unchanged clipboard or this
// object was destroyed.
QCoro::Task<std::optional<QByteArray>>
DataControlPasteboard::readFromOffer(std::shared_ptr<Offer> offer, std::uint64_t generation, QString type,
                                     std::int64_t byteBudget, Clock::time_point deadline) {
    QPointer<DataControlPasteboard> self(this);
    std::optional<QByteArray> data;
    try {
        auto received = receive(offer, type, byteBudget, deadline);
        data = co_await std::move(received);
    } catch (const PasteboardError&) {
        // A read cut short by the owner's replacement is no failure of the new owner.
        if (!self || self->m_clipboardGeneration == generation) {
            throw;
        }
    }
    if (!self) {
        throw PasteboardError(PasteboardError::Kind::unavailable);
    }
    // Even a complete read is dropped once the generation has moved, so that one item never mixes
    // contents of two owners.
    if (m_clipboardGeneration != generation) {
        co_return std::nullopt;
    }
    co_return data;
}

QCoro::Task<std::vector<PasteboardItem>> DataControlPasteboard::readItems(PasteboardReadLimits limits) {
    if (!isAvailable()) {
        throw PasteboardError(PasteboardError::Kind::unavailable);
    }
    // While no other change has been counted since our write, the items come from memory, without
    // a round trip through the compositor.
    if (m_written && m_changeCount == m_writtenAt) {
        // The same limits as a read from the owner: the caller's bound holds either way.
        std::int64_t bytes = 0;
        int count = 0;
        for (const PasteboardItem& item : *m_written) {
            for (const PasteboardRepresentation& representation : item.representations) {
                bytes += representation.data.size();
                if (++count > limits.maxRepresentations || bytes > limits.maxBytes) {
                    throw PasteboardError(PasteboardError::Kind::limitExceeded);
                }
            }
        }
        std::vector<PasteboardItem> items = *m_written;
        co_return items;
    }
    QPointer<DataControlPasteboard> self(this);
    // The first attempt is not a restart: restartsOnChange of 2 allows three attempts. Each one
    // takes a new deadline with the whole totalTimeout.
    for (int attempt = 0; attempt <= m_options.restartsOnChange; ++attempt) {
        if (!self) {
            throw PasteboardError(PasteboardError::Kind::unavailable);
        }
        // The offer and the generation are taken together, with no suspension between them. The
        // shared_ptr keeps the offer alive while the reads are suspended.
        const std::shared_ptr<Offer> offer = m_clipboard;
        const std::uint64_t generation = m_clipboardGeneration;
        if (!offer) {
            co_return std::vector<PasteboardItem>{};
        }
        const auto deadline = Clock::now() + m_options.totalTimeout;
        const std::vector<QString> kept = keptTypes(offer->types);
        PasteboardItem item;
        std::int64_t bytes = 0;
        bool replaced = false;
        // Contents a password manager marked secret give their mark alone: the secret is never read.
        const bool hinted = std::find(kept.begin(), kept.end(), passwordManagerHintType()) != kept.end();
        std::optional<QByteArray> hint;
        if (hinted) {
            auto reading =
                readFromOffer(offer, generation, passwordManagerHintType(), limits.maxBytes, deadline);
            hint = co_await std::move(reading);
            if (!hint) {
                continue;
            }
            const std::vector<PasteboardItem> marked{PasteboardItem{{{passwordManagerHintType(), *hint}}}};
            if (carriesSecretHint(marked)) {
                co_return marked;
            }
        }
        // Checked after the hint, so marked contents with too many types still give their mark
        // instead of an error.
        if (static_cast<int>(kept.size()) > limits.maxRepresentations) {
            throw PasteboardError(PasteboardError::Kind::limitExceeded);
        }
        for (const QString& type : kept) {
            std::optional<QByteArray> data = type == passwordManagerHintType() ? hint : std::nullopt;
            if (!data) {
                // Each read gets what is left of the budget: with a maxBytes of 1000 and 700 bytes
                // read, the next type may bring 300.
                auto reading = readFromOffer(offer, generation, type, limits.maxBytes - bytes, deadline);
                data = co_await std::move(reading);
            }
            if (!data) {
                replaced = true;
                break;
            }
            bytes += data->size();
            // The hint was read against the full limit, so it can still overrun here: 700 bytes
            // and a hint of 400 exceed 1000.
            if (bytes > limits.maxBytes) {
                throw PasteboardError(PasteboardError::Kind::limitExceeded);
            }
            item.representations.push_back({type, std::move(*data)});
        }
        if (!replaced) {
            co_return std::vector<PasteboardItem>{item};
        }
    }
    // Reached when the clipboard changed during every attempt.
    throw PasteboardError(PasteboardError::Kind::timedOut);
}

// Reads the offer that is current at the call and does not restart when the selection changes. No
// offer and an offer without a text type both give nullopt.
QCoro::Task<std::optional<QString>> DataControlPasteboard::readString(PasteboardSelection selection) {
    if (!isAvailable()) {
        throw PasteboardError(PasteboardError::Kind::unavailable);
    }
    const std::shared_ptr<Offer> offer =
        selection == PasteboardSelection::clipboard ? m_clipboard : m_primary;
    const std::optional<QString> type = offer ? textType(offer->types) : std::nullopt;
    if (!type) {
        co_return std::nullopt;
    }
    auto received =
        receive(offer, *type, PasteboardReadLimits{}.maxBytes, Clock::now() + m_options.totalTimeout);
    const QByteArray data = co_await std::move(received);
    // STRING is Latin-1 by the X11 convention: the single byte 0xE9 is "é" there but is not valid
    // UTF-8.
    co_return *type == QStringLiteral("STRING") ? QString::fromLatin1(data) : QString::fromUtf8(data);
}

std::optional<std::int64_t> DataControlPasteboard::ownerProcessIdentifier(PasteboardSelection /*selection*/) {
    // The protocol names no client behind an offer.
    return std::nullopt;
}

} // namespace quorvane
