/*
 * Follows KWin's active window through a script that KWin runs and that calls back over D-Bus with
 * JSON. The constructor exports the receiver object, writes the script with our bus name and
 * object path filled in, and asks KWin to load it; the reply to that call starts the script. Each
 * report goes from the receiver to report(), which checks the sender, replaces m_active and emits
 * activeWindowChanged(). The window queries answer from m_active alone, while the two process
 * queries go to the functions of ProcessFacts.h.
 */
#include "platform/kde/KWinWindowSystem.h"

#include "platform/ProcessFacts.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>
#include <atomic>

namespace quorvane {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString reportInterface = QStringLiteral("com.quorvane.KWinWindowReports");

// A JavaScript string literal of `text` (JSON's quoting is JavaScript's).
QString scriptString(const QString& text) {
    // QJsonDocument takes an array or object at the top, so the text is wrapped in an array and
    // the two brackets are cut off again: ["a\"b"] becomes "a\"b", quotes and escapes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// KWin 5.27's scripting API: workspace.activeClient and clientActivated; an X11 client has a
// windowId, a Wayland one has none.
QString scriptText(const QString& service, const QString& path) {
    // follow() lets go of the signals of the window before, so only the active one sends caption
    // and frame changes. The closing call reports the window that is already active when the
    // script starts; without it nothing would be known until the next activation. The
    // three-argument arg() replaces all places in one pass, so a "%2" inside an argument would not
    // be replaced again.
    return QStringLiteral(R"js(
var watched = null;
function describe(c) {
    if (!c) {
        return JSON.stringify({none: true});
    }
    var g = c.frameGeometry;
    var x11 = typeof c.windowId === "number" && c.windowId !== 0;
    return JSON.stringify({
        pid: c.pid, resourceClass: String(c.resourceClass), caption: String(c.caption),
        x: g.x, y: g.y, width: g.width, height: g.height, x11: x11,
        windowId: x11 ? c.windowId : 0, internalId: String(c.internalId), desktop: !!c.desktopWindow
    });
}
function send() {
    callDBus(%1, %2, %3, "Report", describe(workspace.activeClient));
}
function follow(c) {
    if (watched) {
        watched.captionChanged.disconnect(send);
        watched.frameGeometryChanged.disconnect(send);
    }
    watched = c;
    if (c) {
        c.captionChanged.connect(send);
        c.frameGeometryChanged.connect(send);
    }
    send();
}
workspace.clientActivated.connect(follow);
follow(workspace.activeClient);
)js")
        .arg(scriptString(service), scriptString(path), scriptString(reportInterface));
}

// Folds the 16 bytes of a UUID into 64 bits: bytes i and i + 8 are XORed into the same place, so
// 0x12 in byte 0 and 0x10 in byte 8 give a lowest byte of 0x02. The same UUID gives the same
// number every time; text that is no UUID gives 0.
std::uint64_t foldedIdentifier(const QString& uuidText) {
    const QByteArray bytes = QUuid::fromString(uuidText).toRfc4122();
    std::uint64_t folded = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Through uint8_t first: where char is signed, 0x80 would otherwise widen with all its
        // upper bits set and spoil the other bytes.
        folded ^= std::uint64_t(std::uint8_t(bytes[i])) << (8 * (i % 8));
    }
    return folded;
}

// Gives each instance in the process its own object path, so several can be registered on one
// connection.
std::atomic<int> instanceCounter{0};

} // namespace

// The object that is exported on the bus, so that only Report can be called there and not the
// slots of the window system. The interface name in the class info must equal reportInterface,
// which the script uses for its call. The owner holds the receiver, so the reference stays valid
// for the receiver's lifetime.
class KWinWindowReportReceiver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.KWinWindowReports")
public:
    explicit KWinWindowReportReceiver(KWinWindowSystem& owner) : m_owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Report(const QString& json) {
        // A direct call from C++ has no message; it passes an empty sender, which report() turns
        // away.
        m_owner.report(calledFromDBus() ? message().service() : QString(), json);
    }

private:
    KWinWindowSystem& m_owner;
};

KWinWindowSystem::KWinWindowSystem(QDBusConnection bus, int callTimeoutMs, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_callTimeoutMs(callTimeoutMs),
      m_objectPath(QStringLiteral("/KWinWindowReports/%1").arg(instanceCounter++)),
      m_pluginName(QStringLiteral("quorvane-window-reports-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QUuid::createUuid().toString(QUuid::Id128))),
      m_script(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
               QStringLiteral("/quorvane-kwin-XXXXXX.js")),
      m_receiver(std::make_unique<KWinWindowReportReceiver>(*this)) {
    if (!m_bus.isConnected() ||
        !m_bus.registerObject(m_objectPath, m_receiver.get(), QDBusConnection::ExportScriptableSlots)) {
        // The object then stays idle: no script, no watcher, and isTracking() remains false.
        return;
    }
    // QTemporaryFile makes the file 0600 with a name nobody can guess.
    if (!m_script.open() || m_script.write(scriptText(m_bus.baseService(), m_objectPath).toUtf8()) < 0 ||
        !m_script.flush()) {
        return;
    }
    m_watcher = new QDBusServiceWatcher(kwinService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // The flag spoke of the KWin that went away; the new one has no script of ours until
        // loadScript() succeeds again.
        m_loaded = false;
        loadScript();
    });
    loadScript();
}

KWinWindowSystem::~KWinWindowSystem() {
    // Both steps run in the destructor's body, while m_receiver still exists. The unloading may
    // block for up to the call timeout.
    unloadScript();
    m_bus.unregisterObject(m_objectPath);
}

bool KWinWindowSystem::isAvailable(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected()) {
        return false;
    }
    auto question = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface,
                                                   QStringLiteral("isScriptLoaded"));
    // The name need not belong to any script. A reply of false proves as well as true that the
    // scripting interface answers, so only the type of the message is looked at.
    question << QStringLiteral("quorvane-availability-question");
    return bus.call(question, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<KWinWindowSystem> KWinWindowSystem::createIfAvailable(QDBusConnection bus,
                                                                      int callTimeoutMs) {
    if (!isAvailable(bus, callTimeoutMs)) {
        return nullptr;
    }
    return std::make_unique<KWinWindowSystem>(std::move(bus), callTimeoutMs);
}

void KWinWindowSystem::loadScript() {
    auto load = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface,
                                               QStringLiteral("loadScript"));
    // KWin is given a path, not the text, so the text must be flushed before this call. The file
    // stays for the life of the object because a restarted KWin is given the same path.
    load << m_script.fileName() << m_pluginName;
    // A child of this object, so the handler cannot run after the window system is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(load, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<int> reply = *call;
        // A negative number means KWin did not take the script, although the call itself
        // succeeded. m_loaded then stays false and the destructor has nothing to unload.
        if (reply.isError() || reply.value() < 0) {
            return;
        }
        m_loaded = true;
        // A loaded script does not run until it is started. This reply is not awaited; the first
        // report shows that the script runs.
        m_bus.asyncCall(QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface,
                                                       QStringLiteral("start")),
                        m_callTimeoutMs);
    });
}

void KWinWindowSystem::unloadScript() {
    if (!m_loaded) {
        return;
    }
    auto unload = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface,
                                                 QStringLiteral("unloadScript"));
    unload << m_pluginName;
    m_bus.call(unload, QDBus::Block, m_callTimeoutMs);
    m_loaded = false;
}

QString KWinWindowSystem::kwinOwner() const {
    // Gives the unique name (such as ":1.23"), because that is what a message carries as its
    // sender; "org.kde.KWin" would not match it. Asked for each report, so a restarted KWin is
    // recognised under its new name.
    const auto owner = m_bus.interface()->serviceOwner(kwinService);
    return owner.isValid() ? owner.value() : QString();
}

void KWinWindowSystem::report(const QString& sender, const QString& json) {
    // The empty sender needs its own test: kwinOwner() is empty when nobody owns the name, and two
    // empty strings would compare equal.
    if (sender.isEmpty() || sender != kwinOwner()) {
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    // Text that is not a JSON object ends here and leaves the last window in place. "No active
    // window" arrives as {"none": true}, which is not empty.
    if (object.isEmpty()) {
        return;
    }
    m_tracking = true;
    if (object.value(QStringLiteral("none")).toBool()) {
        m_active.reset();
    } else {
        KWinActiveWindow window;
        window.processIdentifier = object.value(QStringLiteral("pid")).toInteger();
        window.resourceClass = object.value(QStringLiteral("resourceClass")).toString();
        window.caption = object.value(QStringLiteral("caption")).toString();
        // The geometry may be fractional; toRect() rounds it, so an x of 10.6 becomes 11.
        window.frame =
            QRectF(object.value(QStringLiteral("x")).toDouble(), object.value(QStringLiteral("y")).toDouble(),
                   object.value(QStringLiteral("width")).toDouble(),
                   object.value(QStringLiteral("height")).toDouble())
                .toRect();
        window.isX11 = object.value(QStringLiteral("x11")).toBool();
        // An X11 window keeps its real id, a Wayland window gets the folded UUID. isX11 tells
        // which kind of number it is; the folded one means nothing to an X server.
        window.windowID = window.isX11
                              ? std::uint64_t(object.value(QStringLiteral("windowId")).toInteger())
                              : foldedIdentifier(object.value(QStringLiteral("internalId")).toString());
        window.isDesktop = object.value(QStringLiteral("desktop")).toBool();
        m_active = window;
    }
    emit activeWindowChanged();
}

std::optional<FrontmostApplication> KWinWindowSystem::frontmostApplication() {
    if (!m_active) {
        return std::nullopt;
    }
    FrontmostApplication app;
    app.processIdentifier = m_active->processIdentifier;
    // A window without a class leaves bundleIdentifier at its default instead of setting an empty
    // string.
    if (!m_active->resourceClass.isEmpty()) {
        app.bundleIdentifier = m_active->resourceClass;
    }
    app.windowTitle = m_active->caption;
    app.windowID = m_active->windowID;
    app.isDesktop = m_active->isDesktop;
    return app;
}

// A missing pid is read from the report as 0, so anything below 1 counts as unknown and does not
// reach the process queries as an id.
std::optional<std::int64_t> KWinWindowSystem::focusWindowProcessIdentifier() {
    // KWin gives the keyboard to the window it activates.
    if (!m_active || m_active->processIdentifier < 1) {
        return std::nullopt;
    }
    return m_active->processIdentifier;
}

std::optional<QRect> KWinWindowSystem::activeWindowFrame() {
    // A frame without width or height, such as 0 x 0, is treated as no frame.
    if (!m_active || m_active->frame.isEmpty()) {
        return std::nullopt;
    }
    return m_active->frame;
}

bool KWinWindowSystem::isProcessRunning(std::int64_t processIdentifier) {
    return processIsRunning(processIdentifier);
}

bool KWinWindowSystem::holdsPseudoTerminal(std::int64_t processIdentifier) {
    return processHoldsPseudoTerminal(processIdentifier);
}

} // namespace quorvane

#include "KWinWindowSystem.moc"
