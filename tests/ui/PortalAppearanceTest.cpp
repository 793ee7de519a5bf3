// The portal reader: the parsing rules as a table, then the real D-Bus path against a fake
// portal on a private bus.
#include "platform/linux/PortalAppearance.h"

#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using PortalSettings = QMap<QString, QVariantMap>;

// Settings are matched by namespace and key together. In the table this namespace supplies
// color-scheme and reduced-motion, while the GNOME one supplies only enable-animations.
const QString appearanceNs = QStringLiteral("org.freedesktop.appearance");
const QString gnomeNs = QStringLiteral("org.gnome.desktop.interface");

} // namespace

// Lets the nested map travel inside a QVariant, as the ReadAll reply below does. The macro
// specialises a Qt template and must stand at global scope, which is why the unnamed namespace is
// closed before it and opened again later.
Q_DECLARE_METATYPE(PortalSettings)

TEST(PortalAppearanceParsingTest, SettingsTable) {
    struct Case {
        const char* name;
        // Namespace, key and value, applied in this order; the order matters where the same key
        // comes twice.
        std::vector<std::tuple<QString, QString, QVariant>> settings;
        AppearanceSettings expected;
        // How many settings were recognised. The result alone cannot show this: color-scheme 0 is
        // taken and -1 is not, yet both end as Light.
        int taken;
    };
    // Gives the variant the unsigned 32-bit type; a plain literal would make a signed one, which
    // is a case of its own in the table.
    const auto u = [](quint32 value) { return QVariant::fromValue(value); };
    // Wraps a value in one D-Bus variant layer. Applied twice it gives a variant within a variant,
    // so the reader has to keep unwrapping until it meets the number.
    const auto nested = [](QVariant value) { return QVariant::fromValue(QDBusVariant(value)); };
    const std::vector<Case> cases = {
        {"nothing known", {}, {ColorScheme::Light, false}, 0},
        {"prefer dark", {{appearanceNs, "color-scheme", u(1)}}, {ColorScheme::Dark, false}, 1},
        {"prefer light", {{appearanceNs, "color-scheme", u(2)}}, {ColorScheme::Light, false}, 1},
        {"no preference", {{appearanceNs, "color-scheme", u(0)}}, {ColorScheme::Light, false}, 1},
        {"unknown value counts as no preference",
         {{appearanceNs, "color-scheme", u(7)}},
         {ColorScheme::Light, false},
         1},
        {"version-1 Read nests the variant",
         {{appearanceNs, "color-scheme", nested(nested(u(1)))}},
         {ColorScheme::Dark, false},
         1},
        {"signed integer from a loose backend",
         {{appearanceNs, "color-scheme", QVariant(1)}},
         {ColorScheme::Dark, false},
         1},
        {"negative is no value",
         {{appearanceNs, "color-scheme", QVariant(-1)}},
         {ColorScheme::Light, false},
         0},
        {"string is the wrong type",
         {{appearanceNs, "color-scheme", QVariant(QStringLiteral("1"))}},
         {ColorScheme::Light, false},
         0},
        {"reduced motion", {{appearanceNs, "reduced-motion", u(1)}}, {ColorScheme::Light, true}, 1},
        {"GNOME animations off",
         {{gnomeNs, "enable-animations", QVariant(false)}},
         {ColorScheme::Light, true},
         1},
        {"GNOME animations on",
         {{gnomeNs, "enable-animations", QVariant(true)}},
         {ColorScheme::Light, false},
         1},
        {"animations flag must be a boolean",
         {{gnomeNs, "enable-animations", u(0)}},
         {ColorScheme::Light, false},
         0},
        {"key of another namespace", {{gnomeNs, "color-scheme", u(1)}}, {ColorScheme::Light, false}, 0},
        {"GNOME's own prefer-dark string is not ours",
         {{gnomeNs, "color-scheme", QVariant(QStringLiteral("prefer-dark"))}},
         {ColorScheme::Light, false},
         0},
        {"later value wins",
         {{appearanceNs, "color-scheme", u(1)}, {appearanceNs, "color-scheme", u(2)}},
         {ColorScheme::Light, false},
         2},
        {"either motion source reduces",
         {{appearanceNs, "reduced-motion", u(0)}, {gnomeNs, "enable-animations", QVariant(false)}},
         {ColorScheme::Light, true},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so no value leaks from one row into the next.
        PortalAppearanceValues values;
        int taken = 0;
        for (const auto& [ns, key, value] : c.settings) {
            taken += takePortalSetting(values, ns, key, value) ? 1 : 0;
        }
        EXPECT_EQ(taken, c.taken);
        // The settings are first collected and then judged as a whole. With reduced-motion 0 and
        // enable-animations false both are taken, and the false one still reduces motion.
        EXPECT_EQ(appearanceFromPortalValues(values), c.expected);
    }
}

namespace {

// Stands for xdg-desktop-portal: answers ReadAll from a table and sends SettingChanged.
class FakePortal final : public QDBusVirtualObject {
public:
    // Copies of a QDBusConnection refer to the same connection, so signals go out on the one where
    // the object is registered.
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Namespace, then key, then value: the same shape as the ReadAll reply. Tests fill it before
    // the portal is served.
    PortalSettings settings;
    // Counts refused calls too, as it rises before answer is looked at.
    int readAllCalls = 0;
    bool answer = true;

    QString introspect(const QString&) const override { return {}; }

    // Returning false tells Qt that the message was not handled here. Returning true means a reply
    // has been sent, and that includes an error reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != PortalAppearance::interfaceName ||
            message.member() != QLatin1String("ReadAll")) {
            return false;
        }
        ++readAllCalls;
        if (!answer) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no")));
            return true;
        }
        // With no argument value(0) is an invalid variant and turns into an empty list, which is
        // treated like an empty request: all namespaces are returned.
        const QStringList wanted = message.arguments().value(0).toStringList();
        PortalSettings reply;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            if (wanted.isEmpty() || wanted.contains(it.key())) {
                reply.insert(it.key(), it.value());
            }
        }
        connection.send(message.createReply(QVariant::fromValue(reply)));
        return true;
    }

    // Stores the value before sending the signal, so a ReadAll that follows the signal agrees with
    // it. It does not look at answer, so signals still go out while reads are refused.
    void change(const QString& ns, const QString& key, const QVariant& value) {
        settings[ns][key] = value;
        auto signal = QDBusMessage::createSignal(
            PortalAppearance::objectPath, PortalAppearance::interfaceName, QStringLiteral("SettingChanged"));
        // The wrapper makes the third argument travel as a D-Bus variant. Without it the signal
        // would carry the bare type, and its signature would change with each value.
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

// Runs a private bus daemon for each test and connects to it twice, once as the portal and once as
// the client, so neither the desktop's real portal nor its settings can affect the result.
class PortalAppearanceBusTest : public testing::Test {
protected:
    void SetUp() override {
        // The nested map must be known to Qt D-Bus before the first reply is packed or unpacked.
        qDBusRegisterMetaType<PortalSettings>();
        QUORVANE_SKIP_WITHOUT(.programs = {QStringLiteral("dbus-daemon")});
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        m_daemon.setProgram(daemon);
        // Staying in the foreground keeps the daemon a direct child, so kill() in TearDown reaches
        // it. The address goes to descriptor 1, standard output, where the process object can read
        // it.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // Waits for a complete line, because reading earlier could return only part of the
        // address.
        ASSERT_TRUE(test::waitUntil([this] { return m_daemon.canReadLine(); }));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Qt keeps connections by name, so two different names are needed to get two separate
        // peers on the bus.
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("portal-side")));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("client-side")));
        ASSERT_TRUE(m_portalBus->isConnected());
        ASSERT_TRUE(m_clientBus->isConnected());
        m_portal = std::make_unique<FakePortal>(*m_portalBus);
    }

    // GoogleTest also runs this after a skipped or failed SetUp, so each member may still be unset
    // and is checked first. The daemon goes last, after its clients.
    void TearDown() override {
        m_portal.reset();
        if (m_portalBus) {
            QDBusConnection::disconnectFromBus(QStringLiteral("portal-side"));
        }
        if (m_clientBus) {
            QDBusConnection::disconnectFromBus(QStringLiteral("client-side"));
        }
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // Kept out of SetUp so that a test can fill the table first, or leave the bus without a
    // portal. The object is registered before the name, so whoever finds the name also finds
    // something that answers.
    void servePortal() {
        ASSERT_TRUE(m_portalBus->registerVirtualObject(PortalAppearance::objectPath, m_portal.get()));
        ASSERT_TRUE(m_portalBus->registerService(PortalAppearance::serviceName));
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    std::unique_ptr<FakePortal> m_portal;
};

} // namespace

TEST_F(PortalAppearanceBusTest, ReadsTheSettingsThenFollowsTheirChanges) {
    m_portal->settings[appearanceNs]["color-scheme"] = QVariant::fromValue(quint32(1));
    m_portal->settings[gnomeNs]["enable-animations"] = QVariant(true);
    // A foreign namespace with a similar key, which must leave the result untouched.
    m_portal->settings[QStringLiteral("org.kde.kdeglobals.General")]["ColorScheme"] =
        QVariant(QStringLiteral("x"));
    servePortal();

    PortalAppearance appearance(*m_clientBus);
    std::vector<AppearanceSettings> seen;
    auto subscription =
        appearance.subscribe([&](const AppearanceSettings& settings) { seen.push_back(settings); });
    ASSERT_TRUE(test::waitUntil([&] { return appearance.hasAnswered(); }));
    // One call has to bring both namespaces; reading them one by one would count 2.
    EXPECT_EQ(m_portal->readAllCalls, 1);
    EXPECT_EQ(appearance.current(), (AppearanceSettings{ColorScheme::Dark, false}));

    m_portal->change(gnomeNs, "enable-animations", QVariant(false));
    // Each change is awaited before the next is sent, so each state is observed by itself.
    ASSERT_TRUE(test::waitUntil([&] { return appearance.current().reduceMotion; }));
    m_portal->change(appearanceNs, "color-scheme", QVariant::fromValue(quint32(2)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.current().colorScheme == ColorScheme::Light; }));
    // A change of a key we do not read tells nobody.
    m_portal->change(gnomeNs, "clock-format", QVariant(QStringLiteral("24h")));
    // A missing notification cannot be waited for, so events are processed for a while and the
    // full list is compared afterwards. An extra or repeated entry would fail that comparison.
    test::spin(std::chrono::milliseconds(100));

    const std::vector<AppearanceSettings> expected = {
        {ColorScheme::Light, false}, // the defaults, before the answer
        {ColorScheme::Dark, false},
        {ColorScheme::Dark, true},
        {ColorScheme::Light, true},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(PortalAppearanceBusTest, WithoutAPortalTheDefaultsStay) {
    // servePortal() is not called, so nobody owns the service name. The failed call still has to
    // count as an answer, or code waiting for one would wait forever.
    PortalAppearance appearance(*m_clientBus);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.hasAnswered(); }));
    EXPECT_EQ(appearance.current(), AppearanceSettings{});
}

TEST_F(PortalAppearanceBusTest, AFailedReadKeepsTheDefaultsAndLaterSignalsStillCount) {
    m_portal->answer = false;
    servePortal();
    PortalAppearance appearance(*m_clientBus);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.hasAnswered(); }));
    EXPECT_EQ(appearance.current(), AppearanceSettings{});
    // Applied on top of the defaults, as no read has succeeded.
    m_portal->change(appearanceNs, "reduced-motion", QVariant::fromValue(quint32(1)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.current().reduceMotion; }));
}
