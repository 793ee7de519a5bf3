/*
 * Locks, unlocks and queries the default collection over the session bus, and finds the prompt's
 * process by scanning /proc. Each collection operation first resolves the alias to an object path,
 * which is not kept between calls. Locking and unlocking do not look at the reply to the request
 * itself; they read the Locked property back and judge by that.
 */
#include "TestKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

// The Secret Service's Secret: (session, parameters, value, content type).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format, D-Bus signature (oayays), so the reading operator
// below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside any namespace and after the
// complete type.
Q_DECLARE_METATYPE(Secret)

namespace quorvane::test {

namespace {

const QString busName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");

QDBusInterface secretService() {
    return QDBusInterface(busName, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                          QDBusConnection::sessionBus());
}

std::optional<QDBusObjectPath> defaultCollection() {
    QDBusInterface service = secretService();
    const QDBusReply<QDBusObjectPath> alias =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    // The service answers "/" when no collection carries the alias, so that counts as having none,
    // just like a failed call.
    if (!alias.isValid() || alias.value().path() == QLatin1String("/")) {
        return std::nullopt;
    }
    return alias.value();
}

} // namespace

QString TestKeyring::password() {
    return qEnvironmentVariable("QUORVANE_TEST_KEYRING_PASSWORD");
}

std::optional<bool> TestKeyring::isLocked() {
    const auto collection = defaultCollection();
    if (!collection) {
        return std::nullopt;
    }
    QDBusInterface properties(busName, collection->path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::sessionBus());
    // Get wraps the property in a D-Bus variant, hence the two steps from reply to QVariant to
    // bool below.
    const QDBusReply<QDBusVariant> locked = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    if (!locked.isValid()) {
        return std::nullopt;
    }
    return locked.value().variant().toBool();
}

bool TestKeyring::lock() {
    const auto collection = defaultCollection();
    if (!collection) {
        return false;
    }
    QDBusInterface service = secretService();
    service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{*collection}));
    // An empty optional equals neither true nor false, so a keyring that cannot be asked makes
    // both this and unlock() report failure.
    return isLocked() == true;
}

bool TestKeyring::unlock() {
    // QtDBus can only marshal Secret once it is registered, so this comes before the first call
    // that carries one; the static does it once per process.
    static const QMetaType registered = qDBusRegisterMetaType<Secret>();
    Q_UNUSED(registered);
    const auto collection = defaultCollection();
    if (!collection) {
        return false;
    }
    // A plain session: the password goes over the private bus of the test session only.
    QDBusInterface service = secretService();
    // The method expects a variant even though a plain session has no input, so an empty string is
    // wrapped in one. The reply holds an output variant and then the session path, which is why
    // two arguments are required and index 1 is used.
    const QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                             QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
        return false;
    }
    const Secret secret{qvariant_cast<QDBusObjectPath>(opened.arguments().at(1)),
                        {},
                        password().toUtf8(),
                        QStringLiteral("text/plain")};
    QDBusInterface keyring(busName, servicePath,
                           QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                           QDBusConnection::sessionBus());
    keyring.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(*collection),
                 QVariant::fromValue(secret));
    return isLocked() == false;
}

std::int64_t TestKeyring::promptPid() {
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool numeric = false;
        const std::int64_t pid = entry.toLongLong(&numeric);
        // /proc also has directories that are not processes, such as "sys"; only all-digit names
        // are pids.
        if (!numeric) {
            continue;
        }
        // The kernel ends comm with a newline, hence the trimming, and cuts names to 15
        // characters, which the 12 of this one fit. A process that exits after the listing fails
        // to open and is passed over.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gcr-prompter") {
            return pid;
        }
    }
    return 0;
}

} // namespace quorvane::test
