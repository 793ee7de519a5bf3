// The microphone list against the test sound server: its virtual microphone, the default
// input, and change notices when modules come and go.
#include "platform/linux/PulseMicrophoneDevices.h"
#include "PulseTestPeer.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::PulseTestPeer;

// Tests put the index of each module they load into `modules`, and TearDown unloads what is left
// there. Since gtest runs TearDown even after a failed ASSERT, a test that stops half-way does not
// leave its modules on the server for the next one.
class PulseMicrophoneDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.soundServer = true); }
    void TearDown() override {
        for (int module : modules) {
            PulseTestPeer::unloadModule(module);
        }
    }
    // Asks the device list afresh on every call, so a test can poll it while modules come and go.
    // The match is returned as a copy and does not depend on the list it was found in.
    std::optional<MicrophoneDevice> find(const QString& uid) const {
        for (const MicrophoneDevice& device : devices.inputDevices()) {
            if (device.uid == uid) {
                return device;
            }
        }
        return std::nullopt;
    }

    PulseMicrophoneDevices devices;
    // Indexes as loadModule returned them. A test that unloads a module itself must also take it
    // out of here, or TearDown would unload the same index twice.
    std::vector<int> modules;
};

TEST_F(PulseMicrophoneDevicesTest, ListsTheVirtualMicrophoneWithoutMonitors) {
    const std::vector<MicrophoneDevice> list = devices.inputDevices();
    ASSERT_FALSE(list.empty());
    for (const MicrophoneDevice& device : list) {
        SCOPED_TRACE(device.uid.toStdString());
        EXPECT_FALSE(device.uid.endsWith(QStringLiteral(".monitor")));
        EXPECT_FALSE(device.name.isEmpty());
    }
    const auto mic = find(PulseTestPeer::micSource());
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(mic->name, QStringLiteral("Quorvane microphone"));
    EXPECT_EQ(devices.transportName(mic->deviceID), QStringLiteral("virtual"));
    // An ID that belongs to no listed device gives "unknown" rather than an empty string.
    EXPECT_EQ(devices.transportName(0xfffffff0u), QStringLiteral("unknown"));
}

TEST_F(PulseMicrophoneDevicesTest, FindsTheServersDefaultInput) {
    const auto defaultDevice = devices.defaultInputDevice();
    ASSERT_TRUE(defaultDevice.has_value());
    EXPECT_EQ(defaultDevice->uid, PulseTestPeer::micSource());
    // Compares the whole device, not just its uid: the default input must be the same entry that
    // the list shows.
    EXPECT_EQ(defaultDevice, find(PulseTestPeer::micSource()));
}

// One long scenario whose steps build on each other: each step takes the call count left by the
// one before as its baseline.
TEST_F(PulseMicrophoneDevicesTest, ModulesComingAndGoingReachTheListenerOnTheMainThread) {
    int calls = 0;
    bool offMainThread = false;
    // The handler captures the two locals by reference. The subscription is declared after them
    // and so is destroyed first, even when an ASSERT returns early.
    Subscription listener = devices.addChangeListener([&] {
        calls += 1;
        // Sticky: one call on a wrong thread keeps the flag true, whatever later calls do.
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    });

    // A new output brings only a monitor: nothing the user could choose changed.
    const auto sink = PulseTestPeer::loadModule(
        {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=quorvane_test_out")});
    ASSERT_TRUE(sink);
    modules.push_back(*sink);
    // An absent notice cannot be waited for, so the test gives it a fixed time to turn up.
    test::spin(std::chrono::milliseconds(400));
    EXPECT_EQ(calls, 0);

    const auto source = PulseTestPeer::loadModule(
        {QStringLiteral("module-remap-source"), QStringLiteral("source_name=quorvane_test_extra"),
         QStringLiteral("master=") + PulseTestPeer::feedSink() + QStringLiteral(".monitor"),
         QStringLiteral("source_properties=\"device.description='Extra microphone'\"")});
    ASSERT_TRUE(source);
    modules.push_back(*source);
    // A lower bound, because the number of notices for one module load is not fixed here.
    ASSERT_TRUE(test::waitUntil([&] { return calls >= 1; }));
    const auto extra = find(QStringLiteral("quorvane_test_extra"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->name, QStringLiteral("Extra microphone"));

    const int beforeDefault = calls;
    ASSERT_TRUE(PulseTestPeer::run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                                             QStringLiteral("quorvane_test_extra")}));
    ASSERT_TRUE(test::waitUntil([&] { return calls > beforeDefault; }));
    EXPECT_EQ(devices.defaultInputDevice()->uid, QStringLiteral("quorvane_test_extra"));
    // The virtual microphone becomes the default again before the extra source goes, since
    // FindsTheServersDefaultInput expects it on the same server.
    ASSERT_TRUE(PulseTestPeer::run(QStringLiteral("pactl"),
                                   {QStringLiteral("set-default-source"), PulseTestPeer::micSource()}));

    const int beforeUnload = calls;
    ASSERT_TRUE(PulseTestPeer::unloadModule(*source));
    // The source was pushed last, so this removes its index and leaves the null sink's for
    // TearDown.
    modules.pop_back();
    ASSERT_TRUE(test::waitUntil([&] { return calls > beforeUnload; }));
    EXPECT_FALSE(find(QStringLiteral("quorvane_test_extra")).has_value());
    EXPECT_FALSE(offMainThread);

    // After the remover ran, changes no longer reach the handler.
    listener.reset();
    test::spin(std::chrono::milliseconds(100));
    const int afterRemoval = calls;
    const auto again = PulseTestPeer::loadModule(
        {QStringLiteral("module-null-source"), QStringLiteral("source_name=quorvane_test_late")});
    ASSERT_TRUE(again);
    modules.push_back(*again);
    // Waiting until the list shows the new source proves that the change did happen, so an
    // unchanged count means the handler is gone and not that the server was slow.
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("quorvane_test_late")).has_value(); }));
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(calls, afterRemoval);
}

// Calls the naming function directly with made-up properties, so it needs neither the fixture nor
// a sound server.
TEST(PulseTransportNameTest, NamesTheTransportFromTheSourceProperties) {
    struct Case {
        const char* name;
        QMap<QString, QString> properties;
        bool hardware;
        const char* expected;
    };
    // The bus is enough to name USB, and "alsa" beside it changes nothing. When the properties
    // settle nothing, the hardware flag decides: "alsa" alone with the flag set is "other", while
    // no properties without it is "virtual".
    const std::vector<Case> cases = {
        {"usb headset", {{"device.bus", "usb"}, {"device.api", "alsa"}}, true, "usb"},
        {"bluetooth by bus", {{"device.bus", "bluetooth"}}, true, "bluetooth"},
        {"bluetooth by api", {{"device.api", "bluez"}}, true, "bluetooth"},
        {"pci sound card", {{"device.bus", "pci"}, {"device.api", "alsa"}}, true, "built_in"},
        {"internal form factor", {{"device.form_factor", "internal"}}, true, "built_in"},
        {"remapped source", {{"device.class", "filter"}}, false, "virtual"},
        {"null source", {}, false, "virtual"},
        {"hardware without bus", {{"device.api", "alsa"}}, true, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pulseTransportName(c.properties, c.hardware), QString::fromLatin1(c.expected));
    }
}

} // namespace
} // namespace quorvane
