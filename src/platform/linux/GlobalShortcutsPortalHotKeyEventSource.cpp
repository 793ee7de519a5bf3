/*
 * Runs the portal conversation as a state machine over m_step: idle, creatingSession, binding,
 * bound. openSession and bindShortcuts send their calls through sendRequest, and requestAnswered
 * takes the next step when the Response arrives. m_request names the one answer being waited for
 * and m_session the session in use, so replies and signals for any other path are dropped. A
 * failed request ends in refuse, after which the fallback does the work. Activated signals become
 * key events only for ids in m_bound, which takeShortcuts rebuilds from each list the portal
 * sends.
 */
#include "platform/linux/GlobalShortcutsPortalHotKeyEventSource.h"

#include "platform/linux/PortalShortcutTriggers.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <atomic>
#include <stdexcept>

namespace quorvane {

namespace {

namespace Triggers = PortalShortcutTriggers;

const QString requestFolder = QStringLiteral("/org/freedesktop/portal/desktop/request/");

// One entry of the portal's a(sa{sv}) shortcut lists: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The reading operator below must take the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace quorvane

// This macro specializes a Qt template, so it has to stand at global scope, which is why the
// namespaces are closed above and opened again below. QVariant::fromValue and the D-Bus type
// registration depend on it.
Q_DECLARE_METATYPE(quorvane::PortalShortcut)

namespace quorvane {

namespace {

// The modifier key a flagsChanged event for the chord's first modifier names.
std::uint32_t modifierKeyCode(HotKeyModifierIdentity identity) {
    using Id = HotKeyModifierIdentity;
    namespace K = ModifierKeyCode;
    // An identity that names no side gives the left key, because an event needs one concrete key
    // code: both control and leftControl give K::leftControl.
    switch (identity) {
    case Id::control:
    case Id::leftControl:
        return K::leftControl;
    case Id::rightControl:
        return K::rightControl;
    case Id::option:
    case Id::leftOption:
        return K::leftOption;
    case Id::rightOption:
        return K::rightOption;
    case Id::command:
    case Id::leftCommand:
        return K::leftCommand;
    case Id::rightCommand:
        return K::rightCommand;
    case Id::shift:
    case Id::leftShift:
        return K::leftShift;
    case Id::rightShift:
        return K::rightShift;
    case Id::function:
        return K::function;
    }
    return K::leftCommand;
}

// Optional chords are passed over even when their id would match. The result points into `chords`,
// so it must not be used after that vector changes; it is null when nothing matches.
const HotKeyChord* chordWithId(const std::vector<HotKeyChord>& chords, const QString& id) {
    for (const HotKeyChord& chord : chords) {
        if (chord.required && Triggers::shortcutId(chord) == id) {
            return &chord;
        }
    }
    return nullptr;
}

} // namespace

GlobalShortcutsPortalHotKeyEventSource::GlobalShortcutsPortalHotKeyEventSource(
    QDBusConnection bus, std::unique_ptr<HotKeyEventSource> fallback, Options options, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_fallback(std::move(fallback)), m_options(std::move(options)) {
    // Checked once here, because the other methods use m_fallback without testing it.
    if (!m_fallback) {
        throw std::invalid_argument("GlobalShortcutsPortalHotKeyEventSource needs a fallback source");
    }
    // Both the element and its list must be registered before the first BindShortcuts call or
    // answer, or QtDBus cannot convert them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &GlobalShortcutsPortalHotKeyEventSource::refuse);

    registerHostApplication(m_bus, m_options.applicationId);
    // These three subscriptions last as long as the object and are not tied to one session, so
    // each slot compares the session path itself.
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("Deactivated"), this,
                  SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(shortcutsChanged(QDBusMessage)));
}

void GlobalShortcutsPortalHotKeyEventSource::registerHostApplication(const QDBusConnection& bus,
                                                                     const QString& applicationId) {
    // Sent without waiting for the answer: calls on one connection reach the portal in order.
    auto registration = QDBusMessage::createMethodCall(serviceName, objectPath, registryInterface,
                                                       QStringLiteral("Register"));
    registration << applicationId << QVariantMap();
    bus.send(registration);
}

GlobalShortcutsPortalHotKeyEventSource::~GlobalShortcutsPortalHotKeyEventSource() {
    // Once handed over, this stops the fallback, which still exists here because members are
    // destroyed after the destructor body.
    stop();
}

void GlobalShortcutsPortalHotKeyEventSource::setOnEvent(EventHandler handler) {
    // The fallback gets the handler right away, so refuse need not pass it on later; the copy in
    // m_onEvent is the one deliver uses.
    m_onEvent = handler;
    m_fallback->setOnEvent(std::move(handler));
}

bool GlobalShortcutsPortalHotKeyEventSource::isEventTapEnabled() const {
    if (m_handedOver) {
        return m_fallback->isEventTapEnabled();
    }
    // After sessionClosed the step is idle while m_started stays true, so this is false until
    // reenable or start opens another session.
    return m_started && m_step != Step::idle;
}

HotKeyEventSourceTraits GlobalShortcutsPortalHotKeyEventSource::traits() const {
    if (m_handedOver) {
        return m_fallback->traits();
    }
    return HotKeyEventSourceTraits{false, false, false, false};
}

void GlobalShortcutsPortalHotKeyEventSource::start() {
    if (m_handedOver) {
        m_fallback->start();
        return;
    }
    // A second start drops the old session and any outstanding request first. The flag is set
    // afterwards because stop clears it.
    if (m_started) {
        stop();
    }
    m_started = true;
    openSession();
}

void GlobalShortcutsPortalHotKeyEventSource::stop() {
    if (m_handedOver) {
        m_fallback->stop();
        return;
    }
    // m_chords and m_gestures are kept, so a later start binds the same chords again.
    m_started = false;
    forgetRequest();
    closeSession();
    m_reportedTaken.clear();
}

bool GlobalShortcutsPortalHotKeyEventSource::reenable() {
    if (m_handedOver) {
        return m_fallback->reenable();
    }
    if (!m_started) {
        return false;
    }
    // A session that still stands keeps its bindings: a new one may put a dialog before the user.
    if (m_step == Step::idle) {
        openSession();
    }
    return isEventTapEnabled();
}

std::vector<HotKeyChord>
GlobalShortcutsPortalHotKeyEventSource::setSuppressedChords(std::vector<HotKeyChord> chords) {
    if (m_handedOver) {
        return m_fallback->setSuppressedChords(std::move(chords));
    }
    // Stored even when not started: start binds from this list, and refuse passes it to the
    // fallback.
    m_chords = std::move(chords);
    if (!m_started) {
        return {};
    }
    // While the session is still being created nothing has to be redone, since bindShortcuts reads
    // m_chords only once the session exists. Later, the ids decide: with {a} asked and {a, b}
    // wanted, a new session is opened, while the same ids in another order leave the present one
    // alone.
    if (m_step == Step::binding || m_step == Step::bound) {
        std::set<QString> wanted;
        for (const auto& [id, chord] : bindableChords()) {
            wanted.insert(id);
        }
        // A session binds once: other chords need a session of their own.
        if (wanted != m_asked) {
            forgetRequest();
            closeSession();
            openSession();
        }
    }
    // The caller learns this list from the return value, so it is recorded as reported and
    // reportIfTakenChanged stays quiet until the list differs.
    m_reportedTaken = takenNow();
    return m_reportedTaken;
}

std::vector<HotKeyModifierGesture>
GlobalShortcutsPortalHotKeyEventSource::setModifierGestures(std::vector<HotKeyModifierGesture> gestures) {
    if (m_handedOver) {
        return m_fallback->setModifierGestures(std::move(gestures));
    }
    m_gestures = std::move(gestures);
    // While started, the whole list is returned, as the portal binds none of them. It is kept for
    // refuse to pass on.
    return m_started ? m_gestures : std::vector<HotKeyModifierGesture>{};
}

void GlobalShortcutsPortalHotKeyEventSource::catchUp() {
    if (m_handedOver) {
        m_fallback->catchUp();
    }
}

std::map<QString, HotKeyChord> GlobalShortcutsPortalHotKeyEventSource::bindableChords() const {
    std::map<QString, HotKeyChord> bindable;
    for (const HotKeyChord& chord : m_chords) {
        if (chord.required && Triggers::preferredTrigger(chord)) {
            bindable.emplace(Triggers::shortcutId(chord), chord);
        }
    }
    return bindable;
}

std::vector<HotKeyChord> GlobalShortcutsPortalHotKeyEventSource::takenNow() const {
    std::vector<HotKeyChord> taken;
    for (const HotKeyChord& chord : m_chords) {
        if (!chord.required) {
            continue;
        }
        const bool bindable = Triggers::preferredTrigger(chord).has_value();
        // Take required chords A, bound as asked, B, left out by the portal, and C, which has no
        // trigger. While the answer is awaited only C is taken; in step bound, B and C are.
        if (!bindable || (m_step == Step::bound && !m_bound.count(Triggers::shortcutId(chord)))) {
            taken.push_back(chord);
        }
    }
    return taken;
}

QString GlobalShortcutsPortalHotKeyEventSource::nextToken() {
    // Unique among this connection's requests and sessions, from any source of the process.
    static std::atomic<int> tokens{0};
    return QStringLiteral("quorvane%1").arg(++tokens);
}

void GlobalShortcutsPortalHotKeyEventSource::openSession() {
    m_step = Step::creatingSession;
    const QString token = nextToken();
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                               QStringLiteral("CreateSession"));
    // Two tokens are used. The first names the Request object and must be the one given to
    // sendRequest; the second is offered for the session, whose real path is read from the answer.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), nextToken()}};
    sendRequest(call, token, m_options.sessionAnswerTimeoutMs);
}

void GlobalShortcutsPortalHotKeyEventSource::bindShortcuts() {
    m_step = Step::binding;
    const auto bindable = bindableChords();
    m_asked.clear();
    // With nothing to bind no request is sent, so no Response will follow. The session stays open
    // and counts as bound, and the caller has to report what is taken.
    if (bindable.empty()) {
        m_step = Step::bound;
        return;
    }
    QList<PortalShortcut> shortcuts;
    for (const auto& [id, chord] : bindable) {
        // m_asked holds exactly the ids sent: setSuppressedChords compares against it, and
        // takeShortcuts ignores ids outside it.
        m_asked.insert(id);
        // The trigger can be dereferenced without a test because bindableChords keeps only chords
        // that have one.
        shortcuts.append({id,
                          {{QStringLiteral("description"), m_options.shortcutDescription},
                           {QStringLiteral("preferred_trigger"), *Triggers::preferredTrigger(chord)}}});
    }
    const QString token = nextToken();
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                               QStringLiteral("BindShortcuts"));
    // The session path is wrapped as an object path because D-Bus distinguishes it from a string,
    // and a plain QString would be sent as the latter.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    sendRequest(call, token, m_options.bindAnswerTimeoutMs);
}

void GlobalShortcutsPortalHotKeyEventSource::sendRequest(const QDBusMessage& call, const QString& token,
                                                         int timeoutMs) {
    // The Request object's path is known before the call (the sender's unique name and our
    // token); the Response may be sent before the call's reply, so listen first.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_request = requestFolder + sender + QLatin1Char('/') + token;
    m_bus.connect(serviceName, m_request, requestInterface, QStringLiteral("Response"), this,
                  SLOT(requestAnswered(QDBusMessage)));
    // The timer limits the wait for the Response, while the timeout given to asyncCall limits only
    // the wait for the call's own reply, which can arrive long before the user has decided.
    m_answerTimer.start(timeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    // The path is captured by value to recognize a late reply: if the request was answered or
    // forgotten meanwhile, m_request differs and the reply is ignored. The watcher is released
    // first so that this early return frees it too.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected = m_request] {
        watcher->deleteLater();
        if (m_request != expected) {
            return;
        }
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No Request object was made: nothing to close.
            stopListening();
            // m_request is already empty here, so the forgetRequest inside refuse sends no Close.
            refuse();
            return;
        }
        // A portal older than the documented path scheme names another object.
        const QString handle = reply.value().path();
        if (handle != m_request) {
            m_bus.disconnect(serviceName, m_request, requestInterface, QStringLiteral("Response"), this,
                             SLOT(requestAnswered(QDBusMessage)));
            // Only the path listened to changes; the timer goes on counting from when the call was
            // sent.
            m_request = handle;
            m_bus.connect(serviceName, m_request, requestInterface, QStringLiteral("Response"), this,
                          SLOT(requestAnswered(QDBusMessage)));
        }
    });
}

// May be called with nothing outstanding. The Close needs the path in m_request, so stopListening,
// which clears it, comes last.
void GlobalShortcutsPortalHotKeyEventSource::forgetRequest() {
    if (!m_request.isEmpty()) {
        // A dialog the user is still looking at goes away with its request.
        m_bus.send(QDBusMessage::createMethodCall(serviceName, m_request, requestInterface,
                                                  QStringLiteral("Close")));
    }
    stopListening();
}

void GlobalShortcutsPortalHotKeyEventSource::stopListening() {
    m_answerTimer.stop();
    if (!m_request.isEmpty()) {
        // Qt removes a subscription only when the arguments equal those given to connect, so the
        // two must be changed together.
        m_bus.disconnect(serviceName, m_request, requestInterface, QStringLiteral("Response"), this,
                         SLOT(requestAnswered(QDBusMessage)));
        m_request.clear();
    }
}

void GlobalShortcutsPortalHotKeyEventSource::closeSession() {
    // The local state is reset before the early return, so it is cleared even when no session was
    // ever opened.
    m_step = Step::idle;
    m_asked.clear();
    m_bound.clear();
    m_pressed.clear();
    if (m_session.isEmpty()) {
        return;
    }
    // Unsubscribed before Close is sent, so that our own closing is not taken for a lost
    // connection.
    m_bus.disconnect(serviceName, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    m_bus.send(
        QDBusMessage::createMethodCall(serviceName, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void GlobalShortcutsPortalHotKeyEventSource::requestAnswered(const QDBusMessage& message) {
    // The path test drops an answer to a request that was given up or replaced. The size test must
    // pass before the response code and the results are read.
    if (message.path() != m_request || message.arguments().size() < 2) {
        return;
    }
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // Answered: the Request object is gone.
    stopListening();
    if (response != 0) {
        refuse();
        return;
    }
    if (m_step == Step::creatingSession) {
        // Documented as a string; some portals send an object path.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        m_session = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                        ? handle.value<QDBusObjectPath>().path()
                        : handle.toString();
        // Without a handle nothing can be bound, so this counts as a refusal although the response
        // code was 0.
        if (m_session.isEmpty()) {
            refuse();
            return;
        }
        // Subscribed before binding, so that a session closed while the user still looks at the
        // dialog is noticed.
        m_bus.connect(serviceName, m_session, sessionInterface, QStringLiteral("Closed"), this,
                      SLOT(sessionClosed(QDBusMessage)));
        // This starts a new request with its own path and timer, so the old one had to be stopped
        // earlier; stopping it after this call would end the new wait instead.
        bindShortcuts();
        if (m_step == Step::bound) {
            reportIfTakenChanged();
        }
        return;
    }
    if (m_step == Step::binding) {
        // The step changes before the report because takenNow counts unbound chords only in step
        // bound.
        m_step = Step::bound;
        takeShortcuts(results.value(QStringLiteral("shortcuts")));
        reportIfTakenChanged();
    }
}

void GlobalShortcutsPortalHotKeyEventSource::takeShortcuts(const QVariant& shortcuts) {
    // Rebuilt from nothing each time. Both callers are in step bound, so an absent or unreadable
    // list leaves every required chord taken.
    m_bound.clear();
    // A structured list inside a variant arrives as a QDBusArgument that has yet to be decoded;
    // the cast below does that.
    if (shortcuts.userType() != qMetaTypeId<QDBusArgument>()) {
        return;
    }
    const auto given = qdbus_cast<QList<PortalShortcut>>(shortcuts.value<QDBusArgument>());
    for (const PortalShortcut& shortcut : given) {
        const HotKeyChord* chord = chordWithId(m_chords, shortcut.id);
        if (!chord || !m_asked.count(shortcut.id)) {
            continue;
        }
        const auto match = Triggers::describedTrigger(
            shortcut.properties.value(QStringLiteral("trigger_description")).toString(), *chord);
        // A listed shortcut is rejected only when its description is judged to be another trigger;
        // the remaining match results count as bound.
        if (match != Triggers::TriggerMatch::other) {
            m_bound.insert(shortcut.id);
        }
    }
}

void GlobalShortcutsPortalHotKeyEventSource::shortcutsChanged(const QDBusMessage& message) {
    const auto& arguments = message.arguments();
    // While binding, the list is left to the Response that is still to come. The size test stands
    // before the first access to the arguments.
    if (m_handedOver || m_step != Step::bound || arguments.size() < 2 ||
        qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session) {
        return;
    }
    takeShortcuts(arguments.at(1));
    reportIfTakenChanged();
}

void GlobalShortcutsPortalHotKeyEventSource::activated(const QDBusObjectPath& session, const QString& id,
                                                       qulonglong, const QVariantMap&) {
    if (m_handedOver || !m_started || session.path() != m_session || !m_bound.count(id)) {
        return;
    }
    const HotKeyChord* chord = chordWithId(m_chords, id);
    if (!chord) {
        return;
    }
    // Recorded before the event goes out, because the handler may call stop, which clears
    // m_pressed; an insert afterwards would leave a stale id. It also lets deactivated release
    // only what was pressed.
    m_pressed.insert(id);
    HotKeyObservedEvent event;
    event.type = HotKeyObservedEvent::EventType::keyDown;
    event.keyCode = chord->keyCode;
    event.modifierIdentities = chordModifierIdentities(*chord);
    deliver(HotKeyEventSourceEvent{event});
}

void GlobalShortcutsPortalHotKeyEventSource::deactivated(const QDBusObjectPath& session, const QString& id,
                                                         qulonglong, const QVariantMap&) {
    // erase both tests and clears the press, so a repeated Deactivated gives no second release.
    // m_started needs no test here, since stopping empties m_pressed.
    if (m_handedOver || session.path() != m_session || !m_pressed.erase(id)) {
        return;
    }
    const HotKeyChord* chord = chordWithId(m_chords, id);
    const auto identities = chord ? chordModifierIdentities(*chord) : std::vector<HotKeyModifierIdentity>{};
    // A chord without modifiers has no modifier key whose release could be told, so no event is
    // sent.
    if (identities.empty()) {
        return;
    }
    HotKeyObservedEvent event;
    event.type = HotKeyObservedEvent::EventType::flagsChanged;
    // Only the first modifier is named: for a chord starting with control, the event carries
    // K::leftControl.
    event.keyCode = modifierKeyCode(identities.front());
    deliver(HotKeyEventSourceEvent{event});
}

void GlobalShortcutsPortalHotKeyEventSource::sessionClosed(const QDBusMessage& message) {
    if (message.path() != m_session) {
        return;
    }
    m_bus.disconnect(serviceName, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    // Cleared before closeSession, which would otherwise send Close to a session that is already
    // gone. forgetRequest still runs, as a binding request may be outstanding.
    m_session.clear();
    forgetRequest();
    closeSession();
    // Delivered last: the handler may call reenable at once, and cleanup after that would tear
    // down the new session.
    deliver(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::connectionLost});
}

void GlobalShortcutsPortalHotKeyEventSource::refuse() {
    if (m_handedOver) {
        return;
    }
    forgetRequest();
    closeSession();
    // Set before the handler is told, so that calls it makes in response already reach the
    // fallback.
    m_handedOver = true;
    // The chords and gestures go over before the start, so the fallback has them when it begins.
    m_fallback->setSuppressedChords(m_chords);
    m_fallback->setModifierGestures(m_gestures);
    if (!m_started) {
        return;
    }
    try {
        m_fallback->start();
    } catch (const HotKeyEventSourceError&) {
        // The service finds the fallback not running and starts it itself, with its error.
    }
    // Sent even when the fallback failed to start.
    deliver(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::grabsLost});
}

void GlobalShortcutsPortalHotKeyEventSource::reportIfTakenChanged() {
    if (!m_started) {
        return;
    }
    const auto taken = takenNow();
    if (taken != m_reportedTaken) {
        // Recorded before the event, because the handler may call setSuppressedChords, which
        // writes this field itself. For example, a change from {} to {A} is told once, and a
        // further answer giving {A} is not.
        m_reportedTaken = taken;
        deliver(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::grabsLost});
    }
}

void GlobalShortcutsPortalHotKeyEventSource::deliver(const HotKeyEventSourceEvent& event) {
    if (m_onEvent) {
        // Called through a copy, since the handler may replace m_onEvent through setOnEvent while
        // it is still running.
        const EventHandler handler = m_onEvent;
        handler(event);
    }
}

} // namespace quorvane
