/*
 * Registers hot keys with sway as run-time bindings and turns the binding events sway sends back
 * into key events for the handler. applyChords and applyGestures compare what is wanted with what
 * the user's config binds, and bind adds the rest, each with a command that carries an id. When
 * such a binding fires, onBinding uses that id to find the chord or gesture in m_chords or
 * m_gestures. Those two lists survive stop, so start can apply them again. Calls to sway block
 * until it replies, and its events are not handled from inside those calls.
 */
#include "platform/sway/SwayHotKeyEventSource.h"

#include "platform/sway/SwayBindings.h"
#include "platform/sway/SwayIpcClient.h"

#include <algorithm>

namespace quorvane {

namespace {

// These pieces build the ids put after commandPrefix, and onBinding takes the ids apart with the
// same constants, so both directions must keep using them.
const QString chordIdPrefix = QStringLiteral("chord-");
const QString tapIdPrefix = QStringLiteral("tap-");
const QString pressSuffix = QStringLiteral("-down");
const QString releaseSuffix = QStringLiteral("-up");

// Key code 40 with stored modifiers 5 gives "chord-40-5". onBinding does not parse the numbers
// back; it builds the id of each chord again and compares, so the format can change here alone.
QString chordId(const HotKeyChord& chord) {
    return chordIdPrefix + QString::number(chord.keyCode) + QLatin1Char('-') +
           QString::number(chord.storedModifiers);
}

// The virtual key code of the modifier key sway names `keysym`.
std::optional<std::uint32_t> modifierKeyCode(const QString& keysym) {
    namespace K = ModifierKeyCode;
    // A reverse lookup through keysymName, so both directions share one spelling. A keysym that
    // belongs to none of these eight keys gives no code, and onBinding then drops the event.
    for (const std::uint32_t code : {K::rightCommand, K::leftCommand, K::leftShift, K::leftOption,
                                     K::leftControl, K::rightShift, K::rightOption, K::rightControl}) {
        if (SwayBindings::keysymName(code) == keysym) {
            return code;
        }
    }
    return std::nullopt;
}

// One sway command from its words, the empty ones left out.
QString commandText(QStringList words) {
    // Press bindings have no flags; their empty word would otherwise leave a double space in the
    // command.
    words.removeAll(QString());
    return words.join(QLatin1Char(' '));
}

} // namespace

// The path is settled once here, so the probe in createIfAvailable and each later start use the
// same socket even if the environment changes.
SwayHotKeyEventSource::SwayHotKeyEventSource(QString socketPath)
    : m_socketPath(socketPath.isEmpty() ? SwayIpcClient::sessionSocketPath() : std::move(socketPath)) {}

// Bindings added at run time belong to sway, not to our connection, so they would stay in force
// after us if stop did not remove them.
SwayHotKeyEventSource::~SwayHotKeyEventSource() {
    stop();
}

// The client opened here is only a probe and closes at once; start opens the one that is kept.
std::unique_ptr<SwayHotKeyEventSource> SwayHotKeyEventSource::createIfAvailable(QString socketPath) {
    auto source = std::make_unique<SwayHotKeyEventSource>(std::move(socketPath));
    if (!SwayIpcClient::open(source->m_socketPath)) {
        return nullptr;
    }
    return source;
}

void SwayHotKeyEventSource::setOnEvent(EventHandler handler) {
    m_onEvent = std::move(handler);
}

// Both checks are needed: the client knows of a lost socket at once, while m_enabled falls only
// when its connectionLost signal arrives on a later turn.
bool SwayHotKeyEventSource::isEventTapEnabled() const {
    return m_enabled && m_client && m_client->isConnected();
}

HotKeyEventSourceTraits SwayHotKeyEventSource::traits() const {
    HotKeyEventSourceTraits traits;
    // Only the combinations we bind are reported, and chordCombo drops the side of a modifier.
    // Gestures can still name a side through their keysym.
    traits.observesEveryKey = false;
    traits.distinguishesModifierSides = false;
    traits.supportsModifierGestures = true;
    traits.modifierGesturesNeedConsent = false;
    return traits;
}

// Starting again is allowed: the stop at the top removes the earlier bindings and client first. On
// failure it throws with no client kept and m_enabled false.
void SwayHotKeyEventSource::start() {
    stop();
    auto client = SwayIpcClient::open(m_socketPath);
    if (!client ||
        !client->subscribe({SwayIpc::Event::binding, SwayIpc::Event::workspace, SwayIpc::Event::shutdown})) {
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::eventTapUnavailable);
    }
    m_client = std::move(client);
    // Connecting after subscribe misses nothing, because the client hands events on in a later
    // turn even if they came in together with the reply.
    connect(m_client.get(), &SwayIpcClient::eventReceived, this, &SwayHotKeyEventSource::onIpcEvent);
    connect(m_client.get(), &SwayIpcClient::connectionLost, this, &SwayHotKeyEventSource::loseConnection);
    m_enabled = true;
    // The config is read once and serves both calls, so chords and gestures are checked against
    // the same text.
    const auto configured = configuredCombos();
    applyChords(configured);
    applyGestures(configured);
}

void SwayHotKeyEventSource::stop() {
    if (m_client) {
        // Unbinding needs the open socket, so it comes before the client is dropped. m_chords and
        // m_gestures are left alone for the next start.
        unbind(m_chordBindings);
        unbind(m_gestureBindings);
        m_client->disconnect(this);
        m_client.reset();
    }
    m_chordBindings.clear();
    m_gestureBindings.clear();
    m_takenChords.clear();
    m_unboundGestures.clear();
    m_pressedGestureKeys.clear();
    m_enabled = false;
}

// Works after a lost connection, since loseConnection keeps m_client. After stop there is no
// client and it returns false. A failed start becomes a false result instead of an exception.
bool SwayHotKeyEventSource::reenable() {
    if (!m_client) {
        return false;
    }
    try {
        start();
    } catch (const HotKeyEventSourceError&) {
        stop();
    }
    return isEventTapEnabled();
}

// While the source is off, the chords are just stored and nothing is reported as taken; start
// binds them later. Otherwise the old set is replaced at once, and the required chords that could
// not be bound are returned.
std::vector<HotKeyChord> SwayHotKeyEventSource::setSuppressedChords(std::vector<HotKeyChord> chords) {
    m_chords = std::move(chords);
    if (!isEventTapEnabled()) {
        return {};
    }
    applyChords(configuredCombos());
    return m_takenChords;
}

std::vector<HotKeyModifierGesture>
SwayHotKeyEventSource::setModifierGestures(std::vector<HotKeyModifierGesture> gestures) {
    m_gestures = std::move(gestures);
    if (!isEventTapEnabled()) {
        return {};
    }
    applyGestures(configuredCombos());
    return m_unboundGestures;
}

std::set<QString> SwayHotKeyEventSource::configuredCombos() {
    // No reply gives an empty set, which reads as "nothing is taken by the user".
    const auto reply = m_client->request(SwayIpc::Request::getConfig);
    if (!reply) {
        return {};
    }
    return SwayBindings::boundCombos(reply->object().value(QStringLiteral("config")).toString());
}

void SwayHotKeyEventSource::applyChords(const std::set<QString>& configured) {
    unbind(m_chordBindings);
    m_takenChords.clear();
    std::vector<std::pair<Binding, QString>> wanted;
    // Runs parallel to wanted: owners[i] is the chord behind wanted[i]. The pointers stay valid
    // because m_chords is not changed during this call.
    std::vector<const HotKeyChord*> owners;
    for (const HotKeyChord& chord : m_chords) {
        const auto combo = SwayBindings::chordCombo(chord);
        // The user's own binding wins: ours would silently replace it.
        if (!combo || configured.count(SwayBindings::canonicalCombo(*combo))) {
            // A chord that is not required is skipped without a report, here and when sway refuses
            // it below.
            if (chord.required) {
                m_takenChords.push_back(chord);
            }
            continue;
        }
        wanted.push_back({{QStringLiteral("--no-repeat"), *combo}, commandPrefix + chordId(chord)});
        owners.push_back(&chord);
    }
    const auto accepted = bind(wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (accepted[i]) {
            m_chordBindings.push_back(wanted[i].first);
        } else if (owners[i]->required) {
            m_takenChords.push_back(*owners[i]);
        }
    }
}

// Binds a press and a release for each keysym of a gesture. If the user's config has any one of
// the keysyms, the whole gesture is left unbound.
void SwayHotKeyEventSource::applyGestures(const std::set<QString>& configured) {
    unbind(m_gestureBindings);
    m_unboundGestures.clear();
    // The bindings that would have reported these releases are gone, so an old press must not pair
    // with a later release.
    m_pressedGestureKeys.clear();
    std::vector<std::pair<Binding, QString>> wanted;
    std::vector<std::size_t> owners;
    for (std::size_t index = 0; index < m_gestures.size(); ++index) {
        const QStringList keysyms = SwayBindings::gestureKeysyms(m_gestures[index]);
        const bool taken = std::any_of(keysyms.begin(), keysyms.end(), [&](const QString& keysym) {
            return configured.count(SwayBindings::canonicalCombo(keysym)) > 0;
        });
        if (keysyms.isEmpty() || taken) {
            m_unboundGestures.push_back(m_gestures[index]);
            continue;
        }
        // A gesture for either Control key has two keysyms and so adds four entries, all with the
        // same owner index.
        for (const QString& keysym : keysyms) {
            wanted.push_back({{QString(), keysym}, commandPrefix + tapIdPrefix + keysym + pressSuffix});
            owners.push_back(index);
            wanted.push_back({{QStringLiteral("--release"), keysym},
                              commandPrefix + tapIdPrefix + keysym + releaseSuffix});
            owners.push_back(index);
        }
    }
    const auto accepted = bind(wanted);
    // A set, so that a gesture with several refused entries is reported once. If entries 2 and 3
    // of gesture 0 are refused, it holds just 0, while entries 0 and 1 stay listed for unbind.
    std::set<std::size_t> refused;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (accepted[i]) {
            m_gestureBindings.push_back(wanted[i].first);
        } else {
            refused.insert(owners[i]);
        }
    }
    for (const std::size_t index : refused) {
        m_unboundGestures.push_back(m_gestures[index]);
    }
}

// Sends all bindings as one message and matches results by position: result 2 answers bindings[2].
// Without a reply, or past the end of a short one, the entry stays false.
std::vector<bool> SwayHotKeyEventSource::bind(const std::vector<std::pair<Binding, QString>>& bindings) {
    std::vector<bool> accepted(bindings.size(), false);
    if (bindings.empty()) {
        return accepted;
    }
    QStringList commands;
    for (const auto& [binding, command] : bindings) {
        commands.append(commandText({QStringLiteral("bindsym"), binding.flags, binding.combo, command}));
    }
    const auto results = m_client->runCommand(commands.join(QLatin1Char(';')));
    if (!results) {
        return accepted;
    }
    for (qsizetype i = 0; i < results->size() && i < static_cast<qsizetype>(accepted.size()); ++i) {
        accepted[static_cast<std::size_t>(i)] =
            results->at(i).toObject().value(QStringLiteral("success")).toBool();
    }
    return accepted;
}

// Empties the list in every case and does not look at sway's answer. Without a connection nothing
// is sent.
void SwayHotKeyEventSource::unbind(std::vector<Binding>& bindings) {
    if (bindings.empty() || !m_client || !m_client->isConnected()) {
        bindings.clear();
        return;
    }
    QStringList commands;
    for (const Binding& binding : bindings) {
        // The flags must be repeated: the press and release bindings of a gesture share the same
        // combo and differ in the flags alone.
        commands.append(commandText({QStringLiteral("unbindsym"), binding.flags, binding.combo}));
    }
    bindings.clear();
    m_client->runCommand(commands.join(QLatin1Char(';')));
}

void SwayHotKeyEventSource::onIpcEvent(SwayIpc::Event type, const QJsonObject& payload) {
    switch (type) {
    case SwayIpc::Event::binding: {
        const QString command =
            payload.value(QStringLiteral("binding")).toObject().value(QStringLiteral("command")).toString();
        // sway reports the user's own bindings as well; the prefix picks out ours, and the rest of
        // the command is the id.
        if (command.startsWith(commandPrefix)) {
            onBinding(command.mid(commandPrefix.size()));
        }
        return;
    }
    case SwayIpc::Event::workspace:
        if (payload.value(QStringLiteral("change")).toString() == QLatin1String("reload")) {
            onReload();
        }
        return;
    case SwayIpc::Event::shutdown:
        // The socket usually closes soon after; m_enabled is false by then, so the loss is
        // reported once.
        loseConnection();
        return;
    default:
        return;
    }
}

void SwayHotKeyEventSource::onBinding(const QString& id) {
    if (!m_enabled) {
        return;
    }
    using Type = HotKeyObservedEvent::EventType;
    if (id.startsWith(chordIdPrefix)) {
        // An event can still arrive for a chord that has since been replaced; it finds no match
        // and is dropped.
        const auto chord = std::find_if(m_chords.begin(), m_chords.end(), [&](const HotKeyChord& candidate) {
            return chordId(candidate) == id;
        });
        if (chord != m_chords.end()) {
            deliver(
                {HotKeyObservedEvent{Type::keyDown, chord->keyCode, chordModifierIdentities(*chord), false}});
        }
        return;
    }
    const bool press = id.endsWith(pressSuffix);
    if (!id.startsWith(tapIdPrefix) || (!press && !id.endsWith(releaseSuffix))) {
        return;
    }
    // For "tap-Control_R-down", 18 characters less 4 for the prefix and 5 for the suffix leave the
    // 9 of "Control_R".
    const QString keysym = id.mid(tapIdPrefix.size(), id.size() - tapIdPrefix.size() -
                                                          (press ? pressSuffix : releaseSuffix).size());
    // If two gestures share a keysym, the first in m_gestures supplies the modifier identities.
    const auto gesture =
        std::find_if(m_gestures.begin(), m_gestures.end(), [&](const HotKeyModifierGesture& g) {
            return SwayBindings::gestureKeysyms(g).contains(keysym);
        });
    const auto keyCode = modifierKeyCode(keysym);
    if (gesture == m_gestures.end() || !keyCode) {
        return;
    }
    if (press) {
        if (m_pressedGestureKeys.count(keysym)) {
            // The earlier press ended in a chord (sway reports no release then): let the matcher
            // see some other key used with it and everything let go, so it cannot count as a tap.
            deliver({HotKeyObservedEvent{Type::keyDown, HotKeyObservedEvent::unmappedKeyCodeBase,
                                         gesture->modifierIdentities, false}});
            deliver({HotKeyObservedEvent{Type::flagsChanged, *keyCode, {}, false}});
        }
        m_pressedGestureKeys.insert(keysym);
        deliver({HotKeyObservedEvent{Type::flagsChanged, *keyCode, gesture->modifierIdentities, false}});
    } else if (m_pressedGestureKeys.erase(keysym)) {
        deliver({HotKeyObservedEvent{Type::flagsChanged, *keyCode, {}, false}});
    }
}

void SwayHotKeyEventSource::onReload() {
    if (!isEventTapEnabled()) {
        return;
    }
    // Copied because the apply calls below rebuild both lists.
    const auto takenBefore = m_takenChords;
    const auto unboundBefore = m_unboundGestures;
    // A reload dropped every runtime binding: there is nothing of ours left to remove.
    m_chordBindings.clear();
    // If the two lists were kept, the apply calls would first send unbindsym for them, which could
    // remove a binding the reloaded config has just added.
    m_gestureBindings.clear();
    const auto configured = configuredCombos();
    applyChords(configured);
    applyGestures(configured);
    // The handler is told only when the outcome differs; a reload that leaves the same hot keys
    // bound passes unnoticed.
    if (m_takenChords != takenBefore || m_unboundGestures != unboundBefore) {
        deliver({HotKeyEventSourceInterruption::grabsLost});
    }
}

// The client is kept, as this can run from its own signal and reenable needs it to tell a lost
// source from a stopped one.
void SwayHotKeyEventSource::loseConnection() {
    if (!m_enabled) {
        return;
    }
    m_enabled = false;
    m_pressedGestureKeys.clear();
    deliver({HotKeyEventSourceInterruption::connectionLost});
}

void SwayHotKeyEventSource::deliver(const HotKeyEventSourceEvent& event) {
    if (m_onEvent) {
        m_onEvent(event);
    }
}

} // namespace quorvane
