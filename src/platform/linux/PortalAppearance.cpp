/*
 * Keeps light/dark and reduced-motion settings in step with the desktop portal. The constructor
 * subscribes to change signals and then starts one asynchronous read; both feed takePortalSetting,
 * which filters and checks raw values, and publish, which turns them into AppearanceSettings.
 * Changes that arrive before the read is answered are remembered separately and laid over the
 * answer.
 */
#include "PortalAppearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quorvane {
namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");

// Peels one variant per pass: a number wrapped twice comes out after two passes. The limit of four
// bounds the work on odd input.
QVariant unwrapped(QVariant value) {
    // Version 1 of Read wraps the value in a second variant; a few levels are plenty.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// Accepts by exact type instead of letting QVariant convert, so the string "1" is refused. An int
// 1 becomes 1, while -1 gives none.
std::optional<quint32> asUnsigned(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UInt:
        return value.toUInt();
    case QMetaType::Int:
        // Some portal backends send "i"; a negative number is no documented value.
        if (value.toInt() >= 0) {
            return static_cast<quint32>(value.toInt());
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Fields absent in `from` leave `into` as it is.
void merge(PortalAppearanceValues& into, const PortalAppearanceValues& from) {
    if (from.colorScheme) {
        into.colorScheme = from.colorScheme;
    }
    if (from.reducedMotion) {
        into.reducedMotion = from.reducedMotion;
    }
    if (from.enableAnimations) {
        into.enableAnimations = from.enableAnimations;
    }
}

} // namespace

// On false, `values` is unchanged, so a value of the wrong type does not erase one received
// earlier.
bool takePortalSetting(PortalAppearanceValues& values, const QString& nameSpace, const QString& key,
                       const QVariant& rawValue) {
    const QVariant value = unwrapped(rawValue);
    if (nameSpace == appearanceNamespace && key == QLatin1String("color-scheme")) {
        if (auto number = asUnsigned(value)) {
            values.colorScheme = *number;
            return true;
        }
        return false;
    }
    if (nameSpace == appearanceNamespace && key == QLatin1String("reduced-motion")) {
        if (auto number = asUnsigned(value)) {
            values.reducedMotion = *number;
            return true;
        }
        return false;
    }
    if (nameSpace == gnomeInterfaceNamespace && key == QLatin1String("enable-animations")) {
        // Strictly a boolean, since toBool() would also turn numbers and strings into an answer.
        if (value.metaType() == QMetaType::fromType<bool>()) {
            values.enableAnimations = value.toBool();
            return true;
        }
        return false;
    }
    return false;
}

AppearanceSettings appearanceFromPortalValues(const PortalAppearanceValues& values) {
    AppearanceSettings settings;
    // 1 gives dark; 0, 2 or no value give light.
    settings.colorScheme = values.colorScheme.value_or(0) == 1 ? ColorScheme::Dark : ColorScheme::Light;
    // Either source is enough. An absent enableAnimations does not compare equal to false, so
    // silence from the portal leaves motion on.
    settings.reduceMotion = values.reducedMotion.value_or(0) == 1 || values.enableAnimations == false;
    return settings;
}

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // QtDBus matches the slot's signature through the meta-type system: without the
    // registration the connection is refused and no change ever arrives.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Reading after subscribing leaves no gap in which a change could go unnoticed.
    readAll();
}

Subscription PortalAppearance::subscribe(Handler handler) {
    return m_settings.subscribe(std::move(handler));
}

void PortalAppearance::readAll() {
    auto call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("ReadAll"));
    call << QStringList{appearanceNamespace, gnomeInterfaceNamespace};
    // After 2000 ms without an answer the call finishes as an error, so the handler below still
    // runs.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // QtDBus hands over a nested map undecoded, as a QDBusArgument. A reply of another shape
        // skips the block and keeps what signals have set.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
            reply.arguments().at(0).canConvert<QDBusArgument>()) {
            // a{sa{sv}}: namespace -> key -> value.
            const auto argument = reply.arguments().at(0).value<QDBusArgument>();
            if (argument.currentType() == QDBusArgument::MapType) {
                PortalAppearanceValues read;
                argument.beginMap();
                while (!argument.atEnd()) {
                    QString nameSpace;
                    QVariantMap entries;
                    argument.beginMapEntry();
                    argument >> nameSpace >> entries;
                    argument.endMapEntry();
                    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                        takePortalSetting(read, nameSpace, it.key(), it.value());
                    }
                }
                argument.endMap();
                // Signals win over the answer: if a signal said color-scheme 1 and the read
                // returns 0, the result is 1. Other keys come from the answer alone, as m_values
                // is replaced whole.
                merge(read, m_changedBeforeAnswer);
                m_values = read;
            }
        }
        // Set and published before ready(), so its receivers find hasAnswered() true and current()
        // up to date.
        m_answered = true;
        publish();
        emit ready();
    });
}

void PortalAppearance::onSettingChanged(const QString& nameSpace, const QString& key,
                                        const QDBusVariant& value) {
    if (!takePortalSetting(m_values, nameSpace, key, value.variant())) {
        return;
    }
    // Once the answer is in, m_values alone is enough.
    if (!m_answered) {
        takePortalSetting(m_changedBeforeAnswer, nameSpace, key, value.variant());
    }
    publish();
}

void PortalAppearance::publish() {
    m_settings.setIfChanged(appearanceFromPortalValues(m_values));
}

} // namespace quorvane
