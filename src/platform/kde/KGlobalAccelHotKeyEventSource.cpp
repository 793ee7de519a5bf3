/*
 * Turns shortcuts that the KDE desktop recognises into the program's hot-key events. Chords are
 * registered with kglobalaccel and come back through shortcutPressed; lone modifier taps are
 * written to KWin's settings and come back as D-Bus calls on the receiver object, which passes
 * them to tapped. The wanted lists, m_chords and m_gestures, outlive stop, while m_registered and
 * m_boundGestures hold what is currently bound, so start can rebuild everything from the former.
 * Both lists may be set before start, but nothing is bound until m_running is true, and gestures
 * also need the user's consent.
 */
#include "platform/kde/KGlobalAccelHotKeyEventSource.h"

#include "platform/kde/KGlobalAccelKeys.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QKeySequence>
#include <QStandardPaths>
#include <algorithm>

namespace quorvane {

namespace {

const QString kglobalaccelService = QStringLiteral("org.kde.kglobalaccel");
const QString kglobalaccelPath = QStringLiteral("/kglobalaccel");
const QString kglobalaccelInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kwinService = QStringLiteral("org.kde.KWin");

// setShortcut's flags: make the shortcut active now (SetPresent) with the keys given, not the
// ones kglobalaccel remembers for the action from an earlier run (NoAutoloading).
constexpr uint setPresent = 2;
constexpr uint noAutoloading = 4;

// The signal subscription depends on this matching the service's object path exactly. For example,
// "my-app" becomes "/component/my_app", while "quorvane" stays as it is. The check for code points
// below 128 is needed because isLetterOrNumber also accepts non-ASCII letters.
QString componentPath(const QString& component) {
    // kglobalaccel names the object after the component, every character outside [A-Za-z0-9_]
    // replaced by '_'.
    QString name = component;
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_')) {
            c = QLatin1Char('_');
        }
    }
    return QStringLiteral("/component/") + name;
}

// The name identifies a chord across calls and runs, so the same chord must give the same name.
// Key code 49 with stored modifiers 0x100 gives "hotkey-49-100": the code is decimal, the
// modifiers hexadecimal.
QString actionName(const HotKeyChord& chord) {
    return QStringLiteral("hotkey-%1-%2").arg(chord.keyCode).arg(chord.storedModifiers, 0, 16);
}

} // namespace

// The object KWin calls on a lone modifier tap: one method per modifier role, answered only for
// the process that owns org.kde.KWin.
class KWinModifierTapReceiver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.ModifierTaps")
public:
    explicit KWinModifierTapReceiver(KGlobalAccelHotKeyEventSource& source) : m_source(source) {}

public Q_SLOTS:
    // The slot names are the D-Bus method names and must equal the role names from
    // kwinModifierOnlyShortcutName, since applyGestures puts the role into the shortcut target as
    // the method to call.
    Q_SCRIPTABLE void Control() { answer(QStringLiteral("Control")); }
    Q_SCRIPTABLE void Alt() { answer(QStringLiteral("Alt")); }
    Q_SCRIPTABLE void Shift() { answer(QStringLiteral("Shift")); }
    Q_SCRIPTABLE void Meta() { answer(QStringLiteral("Meta")); }

private:
    void answer(const QString& role) {
        // The sender of a bus message is its unique connection name, so it is compared with the
        // unique name that owns org.kde.KWin at this moment. With no such owner the name is empty
        // and the call is refused. Looking it up per call keeps this right after KWin restarts.
        if (calledFromDBus() && message().service() != m_source.kwinOwner()) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only KWin reports modifier taps"));
            return;
        }
        m_source.tapped(role);
    }

    KGlobalAccelHotKeyEventSource& m_source;
};

// The initialiser of m_modifierShortcuts must read m_options, not the moved-from parameter, and
// relies on m_options being declared earlier in the class.
KGlobalAccelHotKeyEventSource::KGlobalAccelHotKeyEventSource(QDBusConnection bus, Options options,
                                                             QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_options(std::move(options)),
      m_modifierShortcuts(m_options.kwinrcPath,
                          m_options.modifierShortcutRecordPath.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                    QStringLiteral("/Quorvane/kwin-modifier-only-shortcuts.json")
                              : m_options.modifierShortcutRecordPath) {}

KGlobalAccelHotKeyEventSource::~KGlobalAccelHotKeyEventSource() {
    stop();
}

// Asks the bus daemon whether the name has an owner, which does not activate the service as a call
// addressed to it could.
bool KGlobalAccelHotKeyEventSource::isAvailable(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected()) {
        return false;
    }
    auto question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << kglobalaccelService;
    const QDBusMessage reply = bus.call(question, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

std::unique_ptr<KGlobalAccelHotKeyEventSource>
KGlobalAccelHotKeyEventSource::createIfAvailable(QDBusConnection bus, Options options) {
    if (!isAvailable(bus, options.callTimeoutMs)) {
        return nullptr;
    }
    return std::make_unique<KGlobalAccelHotKeyEventSource>(std::move(bus), std::move(options));
}

void KGlobalAccelHotKeyEventSource::setOnEvent(EventHandler handler) {
    m_onEvent = std::move(handler);
}

bool KGlobalAccelHotKeyEventSource::isEventTapEnabled() const {
    return m_running;
}

HotKeyEventSourceTraits KGlobalAccelHotKeyEventSource::traits() const {
    return HotKeyEventSourceTraits{false, false, true, true};
}

void KGlobalAccelHotKeyEventSource::start() {
    // m_started stays true after the bus owner is lost, so a restart goes through stop first and
    // drops the old watcher and signal subscription instead of adding second ones.
    if (m_started) {
        stop();
    }
    if (!isAvailable(m_bus, m_options.callTimeoutMs)) {
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::eventTapUnavailable);
    }
    // Subscribed before any key is bound, so that a press right after binding is not missed.
    const bool listening = m_bus.connect(kglobalaccelService, componentPath(m_options.componentName),
                                         componentInterface, QStringLiteral("globalShortcutPressed"), this,
                                         SLOT(shortcutPressed(QString, QString, qlonglong)));
    if (!listening) {
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::runLoopSourceUnavailable);
    }
    m_watcher = new QDBusServiceWatcher(kglobalaccelService, m_bus,
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &KGlobalAccelHotKeyEventSource::busOwnerLost);
    m_started = true;
    // Must be set before the two calls below, which return early while the source is not running.
    m_running = true;
    setSuppressedChords(m_chords);
    applyGestures();
}

// Can be called repeatedly or without a start. The wanted chords, the gestures and the consent are
// kept for the next start.
void KGlobalAccelHotKeyEventSource::stop() {
    if (m_watcher) {
        delete m_watcher;
        m_watcher = nullptr;
    }
    m_bus.disconnect(kglobalaccelService, componentPath(m_options.componentName), componentInterface,
                     QStringLiteral("globalShortcutPressed"), this,
                     SLOT(shortcutPressed(QString, QString, qlonglong)));
    unbindAll();
    releaseGestures();
    m_running = false;
    m_started = false;
}

// After a lost connection this is the way back: start clears the leftovers and binds again from
// m_chords and m_gestures. False means that kglobalaccel is still absent or the subscription
// failed.
bool KGlobalAccelHotKeyEventSource::reenable() {
    try {
        start();
    } catch (const HotKeyEventSourceError&) {
        return false;
    }
    return isEventTapEnabled();
}

void KGlobalAccelHotKeyEventSource::busOwnerLost() {
    // KWin (which hosts kglobalaccel) went away: every binding went with it.
    m_registered.clear();
    m_running = false;
    if (m_onEvent) {
        m_onEvent(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::connectionLost});
    }
}

// Builds the four strings that identify an action: component and action, then their display names.
// The display name is the key in portable text, such as "Ctrl+Space", if the action is in
// m_registered, otherwise the action name.
QStringList KGlobalAccelHotKeyEventSource::actionId(const QString& action) const {
    const auto found = m_registered.find(action);
    const QString friendly = found == m_registered.end()
                                 ? action
                                 : QKeySequence(found->second.key).toString(QKeySequence::PortableText);
    return {m_options.componentName, action, m_options.componentFriendlyName, friendly};
}

bool KGlobalAccelHotKeyEventSource::bind(const QString& action, const HotKeyChord& chord, int key) {
    // Entered before the calls for two reasons: actionId takes the display name from this entry,
    // and an action that fails halfway stays listed, so that unbind later unregisters it. Until
    // the reply confirms the key, it counts as not bound.
    m_registered[action] = Registered{chord, key, false};
    const QStringList id = actionId(action);
    auto registration = QDBusMessage::createMethodCall(kglobalaccelService, kglobalaccelPath,
                                                       kglobalaccelInterface, QStringLiteral("doRegister"));
    registration << id;
    if (m_bus.call(registration, QDBus::Block, m_options.callTimeoutMs).type() !=
        QDBusMessage::ReplyMessage) {
        return false;
    }
    // The older setShortcut(as, ai, u): setShortcutKeys(as, a(ai), u) built by hand has been seen
    // to abort kwin_wayland.
    auto assignment = QDBusMessage::createMethodCall(kglobalaccelService, kglobalaccelPath,
                                                     kglobalaccelInterface, QStringLiteral("setShortcut"));
    // The arguments must marshal as a string list, an integer list and an unsigned integer; the
    // flags combine to 2 | 4 = 6.
    assignment << id << QVariant::fromValue(QList<int>{key}) << (setPresent | noAutoloading);
    const QDBusMessage reply = m_bus.call(assignment, QDBus::Block, m_options.callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Another component's key comes back as 0.
    const auto keys = qdbus_cast<QList<int>>(reply.arguments().constFirst());
    // Just the exact key counts as success. If 0x04000020 was asked for and the reply holds 0, the
    // chord is not bound.
    const bool bound = !keys.isEmpty() && keys.constFirst() == key;
    m_registered[action].bound = bound;
    return bound;
}

void KGlobalAccelHotKeyEventSource::unbind(const QString& action) {
    auto removal = QDBusMessage::createMethodCall(kglobalaccelService, kglobalaccelPath,
                                                  kglobalaccelInterface, QStringLiteral("unRegister"));
    removal << actionId(action);
    m_bus.call(removal, QDBus::Block, m_options.callTimeoutMs);
    // Erased whatever the reply was; unbindAll loops until the map is empty and would not end if
    // failed removals stayed.
    m_registered.erase(action);
}

void KGlobalAccelHotKeyEventSource::unbindAll() {
    while (!m_registered.empty()) {
        unbind(m_registered.begin()->first);
    }
}

// Brings the bindings in line with the new list: drops actions no longer wanted, keeps those
// already bound and asks for the rest. Returns the required chords that could not be bound. While
// not running it just stores the list and returns nothing, and start applies it later.
std::vector<HotKeyChord> KGlobalAccelHotKeyEventSource::setSuppressedChords(std::vector<HotKeyChord> chords) {
    m_chords = std::move(chords);
    if (!m_running) {
        return {};
    }
    // Equal chords share an action name, so the first one stands for all. The pointers refer to
    // elements of m_chords, which must not change until the loop below is done.
    std::map<QString, const HotKeyChord*> wanted;
    for (const HotKeyChord& chord : m_chords) {
        wanted.emplace(actionName(chord), &chord);
    }
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        // The iterator moves on and the name is copied before unbind erases the entry, which would
        // otherwise invalidate both.
        const QString action = (it++)->first;
        if (!wanted.count(action)) {
            unbind(action);
        }
    }
    std::vector<HotKeyChord> taken;
    for (const auto& [action, chord] : wanted) {
        const auto key = kdeShortcutKey(*chord);
        const auto existing = m_registered.find(action);
        // A chord bound before keeps its key; one refused before is asked for again (the other
        // program may have let go).
        const bool bound =
            key &&
            ((existing != m_registered.end() && existing->second.bound && existing->second.key == *key) ||
             bind(action, *chord, *key));
        // The action name covers just the key code and the stored modifiers, so other fields, such
        // as required, may differ in the new chord and are refreshed here. The iterator is still
        // valid after bind, because assigning to a map entry does not move it.
        if (existing != m_registered.end()) {
            existing->second.chord = *chord;
        }
        if (!bound && chord->required) {
            taken.push_back(*chord);
        }
    }
    return taken;
}

void KGlobalAccelHotKeyEventSource::shortcutPressed(const QString& component, const QString& action,
                                                    qlonglong) {
    // A late signal for an action unbound meanwhile finds no entry here and is dropped.
    const auto found = m_registered.find(action);
    if (!m_running || component != m_options.componentName || found == m_registered.end() || !m_onEvent) {
        return;
    }
    HotKeyObservedEvent event;
    event.type = HotKeyObservedEvent::EventType::keyDown;
    // The event is rebuilt from the stored chord, not from the Qt key, so the handler sees the
    // program's own key code and modifiers. No key-up follows.
    event.keyCode = found->second.chord.keyCode;
    event.modifierIdentities = chordModifierIdentities(found->second.chord);
    m_onEvent(HotKeyEventSourceEvent{event});
}

std::vector<HotKeyModifierGesture>
KGlobalAccelHotKeyEventSource::setModifierGestures(std::vector<HotKeyModifierGesture> gestures) {
    m_gestures = std::move(gestures);
    return applyGestures();
}

void KGlobalAccelHotKeyEventSource::setModifierGesturesConsented(bool consented) {
    m_consented = consented;
    if (!consented) {
        releaseGestures();
    }
}

// Returns the gestures that are not bound. Without consent that is the whole list; while not
// running it is empty, because nothing has been tried yet.
std::vector<HotKeyModifierGesture> KGlobalAccelHotKeyEventSource::applyGestures() {
    if (!m_running) {
        return {};
    }
    if (!m_consented) {
        releaseGestures();
        return m_gestures;
    }
    std::vector<HotKeyModifierGesture> unbound;
    std::map<QString, HotKeyModifierGesture> wanted;
    for (const HotKeyModifierGesture& gesture : m_gestures) {
        const auto role = kwinModifierOnlyShortcutName(gesture);
        // KWin answers either side of a role with one call: two gestures of one role cannot both
        // be told apart.
        if (!role || !wanted.emplace(*role, gesture).second) {
            unbound.push_back(gesture);
        }
    }
    // The name is claimed before the shortcuts are written, so KWin is not pointed at a service
    // that someone else holds. On failure the full list replaces what was collected so far, which
    // avoids duplicates, and the empty target set then withdraws earlier bindings.
    if (!wanted.empty() && !ownTapService()) {
        unbound = m_gestures;
        wanted.clear();
    }
    std::map<QString, QString> targets;
    for (const auto& [role, gesture] : wanted) {
        // KWin's target is service, path, interface and method joined by commas, for example
        // "com.quorvane.Quorvane.ModifierTaps,/ModifierTaps,com.quorvane.ModifierTaps,Meta".
        targets.emplace(
            role, QStringList{tapServiceName, tapObjectPath, tapInterface, role}.join(QLatin1Char(',')));
    }
    const auto outcome = m_modifierShortcuts.apply(targets);
    for (const auto& [role, target] : outcome.refused) {
        // The gesture is copied out before its role is erased; at() throws for a role that is not
        // in wanted.
        unbound.push_back(wanted.at(role));
        wanted.erase(role);
    }
    m_boundGestures = std::move(wanted);
    // KWin is told to reload its settings if they changed. The call does not wait for an answer.
    if (outcome.changed) {
        m_bus.call(QDBusMessage::createMethodCall(kwinService, QStringLiteral("/KWin"), kwinService,
                                                  QStringLiteral("reconfigure")),
                   QDBus::NoBlock);
    }
    // The name is not kept without a bound gesture, which covers an emptied list as well as one
    // where every role was refused.
    if (m_boundGestures.empty() && m_ownsTapService) {
        m_bus.unregisterObject(tapObjectPath);
        m_bus.unregisterService(tapServiceName);
        m_ownsTapService = false;
    }
    return unbound;
}

// Does not depend on m_running, so stop and a withdrawn consent can give the settings back in any
// state.
void KGlobalAccelHotKeyEventSource::releaseGestures() {
    const auto outcome = m_modifierShortcuts.apply({});
    if (outcome.changed) {
        m_bus.call(QDBusMessage::createMethodCall(kwinService, QStringLiteral("/KWin"), kwinService,
                                                  QStringLiteral("reconfigure")),
                   QDBus::NoBlock);
    }
    m_boundGestures.clear();
    if (m_ownsTapService) {
        m_bus.unregisterObject(tapObjectPath);
        m_bus.unregisterService(tapServiceName);
        m_ownsTapService = false;
    }
}

// Claims the bus name for the taps, exporting the object first so that it can be called as soon as
// the name appears. If the name is taken, the export is undone. The receiver itself is kept and
// reused for the next claim.
bool KGlobalAccelHotKeyEventSource::ownTapService() {
    if (m_ownsTapService) {
        return true;
    }
    if (!m_tapReceiver) {
        m_tapReceiver = std::make_unique<KWinModifierTapReceiver>(*this);
    }
    if (!m_bus.registerObject(tapObjectPath, m_tapReceiver.get(), QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    // Another copy of the program holding the name keeps it: the taps are its.
    const auto reply =
        m_bus.interface()->registerService(tapServiceName, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(tapObjectPath);
        return false;
    }
    m_ownsTapService = true;
    return true;
}

QString KGlobalAccelHotKeyEventSource::kwinOwner() const {
    const auto owner = m_bus.interface()->serviceOwner(kwinService);
    return owner.isValid() ? owner.value() : QString();
}

// KWin reports a finished tap, so both halves are made up here: a flagsChanged event with the
// gesture's modifiers, then one with the same key code and no modifiers.
void KGlobalAccelHotKeyEventSource::tapped(const QString& role) {
    const auto found = m_boundGestures.find(role);
    if (!m_running || found == m_boundGestures.end() || !m_onEvent) {
        return;
    }
    HotKeyObservedEvent down;
    down.type = HotKeyObservedEvent::EventType::flagsChanged;
    down.keyCode = gestureModifierKeyCode(found->second);
    down.modifierIdentities = found->second.modifierIdentities;
    HotKeyObservedEvent up = down;
    up.modifierIdentities.clear();
    // The handler may change the gestures: keep nothing of the map across the calls.
    const EventHandler handler = m_onEvent;
    handler(HotKeyEventSourceEvent{down});
    handler(HotKeyEventSourceEvent{up});
}

} // namespace quorvane

#include "KGlobalAccelHotKeyEventSource.moc"
