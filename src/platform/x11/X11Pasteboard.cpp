#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <qpa/qplatformnativeinterface.h>
#include <unistd.h>

// X11 headers last: their macros (None, Bool, Status) clash with Qt's.
#include "platform/x11/X11ClientIdentity.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

namespace quorvane {

namespace {

const QString textPlain = QStringLiteral("text/plain");

// A string handed out only on request; everything else it carries is eager.
class LazyStringMimeData final : public QMimeData {
public:
    LazyStringMimeData(QString text, std::vector<PasteboardRepresentation> markers)
        : m_text(std::move(text)), m_markers(std::move(markers)) {}

    QStringList formats() const override {
        QStringList list{textPlain};
        for (const auto& marker : m_markers) {
            list << marker.type;
        }
        return list;
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType == textPlain) {
            return m_text.toUtf8();
        }
        for (const auto& marker : m_markers) {
            if (marker.type == mimeType) {
                return marker.data;
            }
        }
        return {};
    }

private:
    QString m_text;
    std::vector<PasteboardRepresentation> m_markers;
};

// Qt offers UTF8_STRING, STRING and TEXT itself from "text/plain"; every other target is
// served under its own name, byte for byte.
QMimeData* mimeDataFor(const std::vector<PasteboardItem>& items) {
    auto* mime = new QMimeData();
    QByteArray utf8;
    QByteArray plain;
    QByteArray latin1;
    bool hasUtf8 = false;
    bool hasPlain = false;
    bool hasLatin1 = false;
    for (const PasteboardItem& item : items) {
        for (const PasteboardRepresentation& representation : item.representations) {
            const QString& type = representation.type;
            if (type == QStringLiteral("UTF8_STRING")) {
                utf8 = representation.data;
                hasUtf8 = true;
            } else if (type == textPlain) {
                plain = representation.data;
                hasPlain = true;
            } else if (type == QStringLiteral("STRING") || type == QStringLiteral("TEXT")) {
                if (!hasLatin1) {
                    latin1 = representation.data;
                    hasLatin1 = true;
                }
            } else if (!mime->hasFormat(type)) {
                mime->setData(type, representation.data);
            }
        }
    }
    if (hasUtf8) {
        mime->setData(textPlain, utf8);
    } else if (hasPlain) {
        mime->setData(textPlain, plain);
    } else if (hasLatin1) {
        mime->setData(textPlain, QString::fromLatin1(latin1).toUtf8());
    }
    return mime;
}

bool isTextTarget(const QString& name) {
    return name == QStringLiteral("UTF8_STRING") || name == QStringLiteral("STRING") ||
           name == QStringLiteral("TEXT") || name == QStringLiteral("COMPOUND_TEXT") || name == textPlain ||
           name.startsWith(QStringLiteral("text/plain;"));
}

} // namespace

X11Pasteboard::X11Pasteboard(Requestors requestors)
    : m_display(x11::openDisplay()), m_requestors(requestors) {
    m_reader = std::make_unique<SerialQueue>(QStringLiteral("com.quorvane.clipboard.reader"));
    if (!m_display) {
        return;
    }
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (const xcb_setup_t* setup = x11->connection() ? xcb_get_setup(x11->connection()) : nullptr) {
            m_qtResourceBase = setup->resource_id_base;
            m_qtResourceMask = setup->resource_id_mask;
        }
    }
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_primary = XA_PRIMARY;
    int errorBase = 0;
    if (XFixesQueryExtension(m_display, &m_xfixesEventBase, &errorBase)) {
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), m_clipboard,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(m_display, False);
    }
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

X11Pasteboard::~X11Pasteboard() {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    m_reader.reset();
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

void X11Pasteboard::drainEvents(bool roundTrip) {
    if (!m_display) {
        return;
    }
    // Every request made before this round trip has been processed by the server, so a write
    // that returned before now is counted.
    if (roundTrip) {
        XSync(m_display, False);
    }
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_xfixesEventBase + XFixesSelectionNotify) {
            const auto* notify = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event);
            if (notify->selection == m_clipboard) {
                ++m_changeCount;
                m_lastChangeTime = notify->timestamp;
            }
        }
    }
}

void X11Pasteboard::bringQtTimeForward() {
    drainEvents();
    QPlatformNativeInterface* native = qGuiApp ? qGuiApp->platformNativeInterface() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (m_lastChangeTime == 0 || !native || !screen) {
        return;
    }
    // Qt only ever moves its time forward, so a time older than its own does no harm. The xcb
    // plugin hands this function out under a generic pointer type; the cast to its real type
    // goes through void(*)(), the way between function types that compilers accept.
    using SetTime = void (*)(QScreen*, xcb_timestamp_t);
    if (const auto function = native->nativeResourceFunctionForScreen("setapptime")) {
        reinterpret_cast<SetTime>(reinterpret_cast<void (*)()>(function))(
            screen, static_cast<xcb_timestamp_t>(m_lastChangeTime));
    }
}

std::int64_t X11Pasteboard::changeCount() {
    drainEvents();
    return m_changeCount;
}

QCoro::Task<std::vector<PasteboardItem>> X11Pasteboard::readItems(PasteboardReadLimits limits) {
    if (m_written && changeCount() == m_writtenAt) {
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
    X11SelectionReader::Options options = readerOptions;
    options.limits = limits;
    QFuture<std::vector<PasteboardItem>> future = m_reader->run(
        [options] { return X11SelectionReader::readAll(PasteboardSelection::clipboard, options); });
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> X11Pasteboard::readString(PasteboardSelection selection) {
    const X11SelectionReader::Options options = readerOptions;
    QFuture<std::optional<QString>> future =
        m_reader->run([options, selection] { return X11SelectionReader::readText(selection, options); });
    co_return co_await future;
}

std::optional<std::int64_t> X11Pasteboard::ownerProcessIdentifier(PasteboardSelection selection) {
    if (!m_display) {
        return std::nullopt;
    }
    const Window owner =
        XGetSelectionOwner(m_display, selection == PasteboardSelection::clipboard ? m_clipboard : m_primary);
    return x11::clientProcessIdentifier(m_display, owner);
}

unsigned long X11Pasteboard::ownClipboardWindow() {
    if (!m_display || m_qtResourceMask == 0) {
        return None;
    }
    // One round trip: the owner's id tells its client without asking the server who that is.
    const Window owner = XGetSelectionOwner(m_display, m_clipboard);
    return owner != None && (owner & ~static_cast<Window>(m_qtResourceMask)) == m_qtResourceBase ? owner
                                                                                                 : None;
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    m_refusal.reset();
    m_onRequest = nullptr;
    m_lazyOwner = None;
    m_written.reset();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_display || !clipboard) {
        return false;
    }
    bringQtTimeForward();
    ++m_writes;
    const bool empty = std::all_of(items.begin(), items.end(),
                                   [](const PasteboardItem& item) { return item.representations.empty(); });
    if (empty) {
        clipboard->clear(QClipboard::Clipboard);
        return ownClipboardWindow() == None;
    }
    clipboard->setMimeData(mimeDataFor(items), QClipboard::Clipboard);
    if (ownClipboardWindow() == None) {
        return false;
    }
    // The owner check's reply came after the server took our ownership, so the owner-change
    // event of this write is already here to be counted, without another round trip.
    drainEvents(false);
    m_written = items;
    m_writtenAt = m_changeCount;
    return true;
}

bool X11Pasteboard::restoreItems(const std::vector<PasteboardItem>& items,
                                 const PasteboardStaleRequests& stale) {
    if (!writeItems(items)) {
        return false;
    }
    // No owner: nothing is left to answer anybody.
    if (const unsigned long owner = ownClipboardWindow(); owner != None) {
        // The time of this write's own owner change, which writeItems has already counted.
        m_refusal = Refusal{owner, stale.processIdentifier, m_lastChangeTime,
                            std::chrono::steady_clock::now() + stale.untimedFor};
    }
    return true;
}

bool X11Pasteboard::isStale(const void* message) {
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (!m_refusal || request->owner != m_refusal->owner) {
        return false;
    }
    const auto requestor = x11::clientProcessIdentifier(m_display, request->requestor);
    const bool theirs = m_refusal->processIdentifier ? requestor == m_refusal->processIdentifier
                                                     : requestor != static_cast<std::int64_t>(::getpid());
    if (!theirs) {
        return false;
    }
    if (request->time == XCB_CURRENT_TIME) {
        return std::chrono::steady_clock::now() < m_refusal->untimedUntil;
    }
    // Server times are milliseconds that wrap around: the signed difference orders them.
    return m_refusal->restoredAt != 0 &&
           static_cast<std::int32_t>(request->time - static_cast<std::uint32_t>(m_refusal->restoredAt)) < 0;
}

bool X11Pasteboard::writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                                    std::function<void(const PasteboardDataRequest&)> onRequest) {
    m_refusal.reset();
    m_onRequest = nullptr;
    m_lazyOwner = None;
    m_written.reset();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_display || !clipboard) {
        return false;
    }
    bringQtTimeForward();
    ++m_writes;
    clipboard->setMimeData(new LazyStringMimeData(text, markers), QClipboard::Clipboard);
    m_lazyOwner = ownClipboardWindow();
    if (m_lazyOwner == None) {
        return false;
    }
    m_onRequest = std::move(onRequest);
    return true;
}

QCoro::Task<void> X11Pasteboard::waitUntilOffered(std::chrono::milliseconds bound) {
    if (m_requestors != Requestors::bridged || m_offeredWrite == m_writes) {
        co_return;
    }
    QPointer<X11Pasteboard> self(this);
    const CancellationToken offered;
    m_offerWait = offered;
    try {
        auto waiting = sleepFor(bound, offered);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        // Asked for the types.
    }
    if (!self) {
        co_return;
    }
    m_offerWait.reset();
    if (m_offeredWrite == m_writes) {
        auto settling = sleepFor(relaySettle);
        co_await std::move(settling);
    }
}

bool X11Pasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const bool relayWatch = m_requestors == Requestors::bridged && m_offeredWrite != m_writes;
    if ((!m_onRequest && !m_refusal && !relayWatch) || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
        return false;
    }
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != m_clipboard) {
        return false;
    }
    if (relayWatch && request->target == m_targets &&
        x11::clientProcessIdentifier(m_display, request->requestor) !=
            static_cast<std::int64_t>(::getpid())) {
        // The compositor learns the new owner's types: its clients are offered them once it has
        // read the answer, which Qt sends after this filter.
        m_offeredWrite = m_writes;
        if (m_offerWait) {
            postToMain(this, [wait = *m_offerWait] { wait.cancel(); });
        }
    }
    if (isStale(request)) {
        // Refused whatever it asks for, the list of targets too: the requestor learns nothing
        // of the user's contents. The event is ours to answer; Qt never sees it.
        XEvent refusal{};
        refusal.xselection.type = SelectionNotify;
        refusal.xselection.display = m_display;
        refusal.xselection.requestor = request->requestor;
        refusal.xselection.selection = request->selection;
        refusal.xselection.target = request->target;
        refusal.xselection.property = None;
        refusal.xselection.time = request->time;
        XSendEvent(m_display, request->requestor, False, NoEventMask, &refusal);
        XFlush(m_display);
        return true;
    }
    if (!m_onRequest || request->owner != m_lazyOwner) {
        return false;
    }
    char* name = XGetAtomName(m_display, request->target);
    const QString target = name ? QString::fromLatin1(name) : QString();
    if (name) {
        XFree(name);
    }
    // TARGETS, TIMESTAMP, MULTIPLE and the marker types are no request for the text.
    if (!isTextTarget(target)) {
        return false;
    }
    PasteboardDataRequest dataRequest{target, x11::clientProcessIdentifier(m_display, request->requestor)};
    // Copied: the callback may replace the clipboard (and this function object) itself.
    auto callback = m_onRequest;
    callback(dataRequest);
    return false;
}

} // namespace quorvane
