#include "platform/gnome/AtSpiHeldKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <algorithm>

namespace quorvane {

namespace {

const QString listenerPath = QStringLiteral("/org/quorvane/HeldKeys");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString controllerPath = QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller");
const QString controllerInterface = QStringLiteral("org.a11y.atspi.DeviceEventController");

constexpr std::uint32_t keyPressed = 0;
constexpr std::uint32_t keyPressedAndReleased = (1u << 0) | (1u << 1);

// The registry hands a listener only the keys whose modifier state equals its mask, so one
// registration for each combination of the eight core modifiers (the registry ignores the rest).
constexpr std::uint32_t modifierCombinations = 256;

// Keysyms of the keys that change a chord: Shift, Control, Meta, Alt, Super and Hyper, each side,
// and AltGr (ISO_Level3_Shift). The locks are left out: they are not held.
bool isModifier(std::uint32_t keysym) {
    return (keysym >= 0xffe1 && keysym <= 0xffee && keysym != 0xffe5 && keysym != 0xffe6) || keysym == 0xfe03;
}

// One key of a listener's key set (a(iisi)): keycode, keysym, key string, unused.
struct KeyDefinition {
    std::int32_t keycode = 0;
    std::int32_t keysym = 0;
    QString keyString;
    std::int32_t unused = 0;
};

// How the registry hands keys to the listener ((bbb)): synchronous, preemptive, global.
struct EventMode {
    bool synchronous = false;
    bool preemptive = false;
    bool global = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KeyDefinition& key) {
    argument.beginStructure();
    argument << key.keycode << key.keysym << key.keyString << key.unused;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, KeyDefinition& key) {
    argument.beginStructure();
    argument >> key.keycode >> key.keysym >> key.keyString >> key.unused;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const EventMode& mode) {
    argument.beginStructure();
    argument << mode.synchronous << mode.preemptive << mode.global;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, EventMode& mode) {
    argument.beginStructure();
    argument >> mode.synchronous >> mode.preemptive >> mode.global;
    argument.endStructure();
    return argument;
}

// The modifier keys by keysym, and no other: an empty set would hand the program every key the
// user types in every bridged application, passwords included.
QVariant modifierKeys() {
    QList<KeyDefinition> keys;
    for (std::uint32_t keysym = 0xffe1; keysym <= 0xffee; ++keysym) {
        if (isModifier(keysym)) {
            keys.append(KeyDefinition{.keysym = static_cast<std::int32_t>(keysym)});
        }
    }
    keys.append(KeyDefinition{.keysym = 0xfe03});
    return QVariant::fromValue(keys);
}

QDBusMessage controllerCall(const QString& method, std::uint32_t mask) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(registryService, controllerPath, controllerInterface, method);
    message << QVariant::fromValue(QDBusObjectPath(listenerPath)) << modifierKeys() << mask
            << keyPressedAndReleased;
    return message;
}

} // namespace

// Lives on the tracker's thread: QtDBus delivers a virtual object's calls in its own thread.
class AtSpiHeldKeys::Listener final : public QDBusVirtualObject {
public:
    explicit Listener(AtSpiHeldKeys& keys) : m_keys(keys) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("NotifyEvent") || message.arguments().isEmpty()) {
            return false;
        }
        // (uiuuisb): type, keysym, hardware keycode, modifiers, timestamp, text, is text.
        const QDBusArgument event = message.arguments().constFirst().value<QDBusArgument>();
        std::uint32_t type = 0;
        std::int32_t keysym = 0;
        std::uint32_t keycode = 0;
        std::uint32_t modifiers = 0;
        std::int32_t timestamp = 0;
        QString text;
        bool isText = false;
        event.beginStructure();
        event >> type >> keysym >> keycode >> modifiers >> timestamp >> text >> isText;
        event.endStructure();
        if (isModifier(static_cast<std::uint32_t>(keysym))) {
            m_keys.note(keycode, type == keyPressed);
        } else {
            m_keys.noteOther();
        }
        // Never consumed: the application handles its key as ever.
        connection.send(message.createReply(QVariant(false)));
        return true;
    }

private:
    AtSpiHeldKeys& m_keys;
};

AtSpiHeldKeys::AtSpiHeldKeys(QDBusConnection accessibilityBus, std::chrono::milliseconds forgetAfter)
    : m_bus(std::move(accessibilityBus)), m_forgetAfter(forgetAfter),
      m_listener(std::make_unique<Listener>(*this)) {
    m_thread.setObjectName(QStringLiteral("quorvane-held-keys"));
    m_listener->moveToThread(&m_thread);
}

AtSpiHeldKeys::~AtSpiHeldKeys() {
    if (m_started) {
        m_bus.unregisterObject(listenerPath);
        for (std::uint32_t mask = 0; mask < modifierCombinations; ++mask) {
            m_bus.send(controllerCall(QStringLiteral("DeregisterKeystrokeListener"), mask));
        }
    }
    m_thread.quit();
    m_thread.wait();
}

bool AtSpiHeldKeys::start() {
    if (m_started) {
        return true;
    }
    if (!m_bus.isConnected() || !m_bus.registerVirtualObject(listenerPath, m_listener.get())) {
        return false;
    }
    m_thread.start();
    m_started = true;
    qDBusRegisterMetaType<KeyDefinition>();
    qDBusRegisterMetaType<QList<KeyDefinition>>();
    qDBusRegisterMetaType<EventMode>();
    // Neither synchronous nor preemptive nor global: we only listen.
    for (std::uint32_t mask = 0; mask < modifierCombinations; ++mask) {
        QDBusMessage registration = controllerCall(QStringLiteral("RegisterKeystrokeListener"), mask);
        registration << QVariant::fromValue(EventMode{});
        m_bus.send(registration);
    }
    return true;
}

bool AtSpiHeldKeys::anyHeld() const {
    const std::lock_guard lock(m_mutex);
    return anyHeldLocked(Clock::now());
}

bool AtSpiHeldKeys::waitUntilReleased(std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    std::unique_lock lock(m_mutex);
    while (anyHeldLocked(Clock::now())) {
        if (m_released.wait_until(lock, deadline) == std::cv_status::timeout) {
            return !anyHeldLocked(Clock::now());
        }
    }
    return true;
}

std::uint64_t AtSpiHeldKeys::otherKeysHanded() const {
    return m_otherKeys.load();
}

void AtSpiHeldKeys::noteOther() {
    ++m_otherKeys;
}

void AtSpiHeldKeys::note(std::uint32_t keycode, bool press) {
    {
        const std::lock_guard lock(m_mutex);
        if (press) {
            m_held[keycode] = Clock::now();
        } else {
            m_held.erase(keycode);
        }
    }
    if (!press) {
        m_released.notify_all();
    }
}

bool AtSpiHeldKeys::anyHeldLocked(Clock::time_point now) const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [&](const auto& entry) { return now - entry.second < m_forgetAfter; });
}

} // namespace quorvane
