// The microphone menu of the settings window against the test sound server: a microphone that
// comes and goes while the window is shown, the system entry that forgets the choice, and a
// microphone that is there but silenced.
#include "SettingsHarness.h"
#include "support/TestServices.h"
#include "voice/PulseTestPeer.h"

#include "core/Localization.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "settings/ConfigurationPage.h"
#include "settings/MicrophoneSection.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const QString storedKey = QStringLiteral("mac.settings.microphoneDeviceUID");
const QString extraUID = QStringLiteral("quorvane_settings_extra");

bool lists(const MicrophoneSection& section, const QString& uid) {
    for (const auto& entry : section.entries()) {
        if (entry.uid == uid) {
            return true;
        }
    }
    return false;
}

class MicrophoneMenuDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.soundServer = true); }
    void TearDown() override {
        PulseTestPeer::setSourceMute(PulseTestPeer::micSource(), false);
        PulseTestPeer::run(QStringLiteral("pactl"), {QStringLiteral("set-source-volume"),
                                                     PulseTestPeer::micSource(), QStringLiteral("100%")});
        for (int module : modules) {
            PulseTestPeer::unloadModule(module);
        }
    }
    std::optional<int> loadExtraMicrophone() {
        auto module = PulseTestPeer::loadModule(
            {QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + extraUID,
             QStringLiteral("master=") + PulseTestPeer::feedSink() + QStringLiteral(".monitor"),
             QStringLiteral("source_properties=\"device.description='Desk microphone'\"")});
        if (module) {
            modules.push_back(*module);
        }
        return module;
    }
    std::vector<int> modules;
};

} // namespace

TEST_F(MicrophoneMenuDesktopTest, TheMenuFollowsAMicrophoneThatComesAndGoesWhileShown) {
    PulseMicrophoneDevices devices;
    SettingsHarness h;
    h.realMicrophones = &devices;
    auto& view = h.build();
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    h.settle();
    MicrophoneSection* section = view.configurationPage()->microphoneSection();
    ASSERT_TRUE(waitUntil([&] { return lists(*section, PulseTestPeer::micSource()); }));
    EXPECT_FALSE(lists(*section, extraUID));
    // The server's default input names the system entry.
    ASSERT_TRUE(devices.defaultInputDevice());
    EXPECT_EQ(section->entries().front().text,
              Localization::format(QStringLiteral("mac.settings.microphone.system_default_format"),
                                   {devices.defaultInputDevice()->name}, QStringLiteral("MacSettings")));

    // Plugged in while the window is open: it appears without any click.
    const auto module = loadExtraMicrophone();
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitUntil([&] { return lists(*section, extraUID); }));
    section->choose(extraUID);
    EXPECT_EQ(h.db->object(storedKey).toString(), extraUID);
    EXPECT_EQ(section->buttonText(), QStringLiteral("Desk microphone"));

    // Unplugged: the choice stays, shown as disconnected and checked.
    ASSERT_TRUE(PulseTestPeer::unloadModule(*module));
    modules.clear();
    const QString disconnected =
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.disconnected"));
    ASSERT_TRUE(waitUntil([&] { return section->buttonText() == disconnected; }));
    ASSERT_GE(section->entries().size(), 2u);
    EXPECT_EQ(section->entries()[1], (MicrophoneSection::Entry{disconnected, extraUID, true}));
    EXPECT_EQ(h.db->object(storedKey).toString(), extraUID);

    // Back again: its name returns by itself.
    ASSERT_TRUE(loadExtraMicrophone());
    ASSERT_TRUE(waitUntil([&] { return section->buttonText() == QStringLiteral("Desk microphone"); }));

    // The system entry forgets the choice: the key is removed, not emptied.
    section->menuButton()->click();
    ASSERT_TRUE(waitUntil([&] { return section->menu()->isVisible(); }));
    QAction* systemEntry = section->menu()->actions().front();
    section->menu()->setActiveAction(systemEntry);
    systemEntry->trigger();
    section->menu()->hide();
    h.settle();
    EXPECT_FALSE(h.db->dictionaryRepresentation().contains(storedKey));
    EXPECT_TRUE(section->entries().front().checked);
}

TEST_F(MicrophoneMenuDesktopTest, AClosedWindowStopsListening) {
    PulseMicrophoneDevices devices;
    SettingsHarness h;
    h.realMicrophones = &devices;
    auto& view = h.build();
    view.show();
    h.settle();
    MicrophoneSection* section = view.configurationPage()->microphoneSection();
    ASSERT_TRUE(waitUntil([&] { return lists(*section, PulseTestPeer::micSource()); }));
    view.hide();
    ASSERT_TRUE(loadExtraMicrophone());
    spin(std::chrono::milliseconds(400));
    EXPECT_FALSE(lists(*section, extraUID));
    view.show();
    EXPECT_TRUE(lists(*section, extraUID)); // reopening refreshes at once
}

// No sound server to list devices (the desktop runs none, or it died): the row says that no
// microphone works instead of offering a "System default" that records nothing.
TEST_F(MicrophoneMenuDesktopTest, WithoutASoundServerTheRowSaysNoMicrophoneWorks) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorvane-no-sound-server");
    PulseMicrophoneDevices devices;
    SettingsHarness h;
    h.realMicrophones = &devices;
    auto& view = h.build();
    view.show();
    h.settle();
    MicrophoneSection* section = view.configurationPage()->microphoneSection();
    const QString none = LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.none"));
    EXPECT_TRUE(waitUntil([&] { return section->buttonText() == none; }));
    EXPECT_EQ(section->menuButton()->toolTip(),
              LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.none_detail")));
    EXPECT_TRUE(section->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR) +
                                     QStringLiteral("/microphone-row-no-sound-server.png")));
    qputenv("PULSE_SERVER", server);
}

// The virtual microphone (the server's default) muted, or turned down to nothing, while the
// window shows: the row names it as not working, and as itself again once it can be heard.
TEST_F(MicrophoneMenuDesktopTest, ASilencedMicrophoneIsNamedAsNotWorking) {
    const QString mic = PulseTestPeer::micSource();
    struct Case {
        const char* name;
        QStringList silence;
        QStringList restore;
    };
    const Case cases[] = {
        {"muted",
         {QStringLiteral("set-source-mute"), mic, QStringLiteral("1")},
         {QStringLiteral("set-source-mute"), mic, QStringLiteral("0")}},
        {"volume at zero",
         {QStringLiteral("set-source-volume"), mic, QStringLiteral("0")},
         {QStringLiteral("set-source-volume"), mic, QStringLiteral("100%")}},
    };
    PulseMicrophoneDevices devices;
    SettingsHarness h;
    h.realMicrophones = &devices;
    auto& view = h.build();
    view.show();
    h.settle();
    MicrophoneSection* section = view.configurationPage()->microphoneSection();
    ASSERT_TRUE(waitUntil([&] { return lists(*section, mic); }));
    const auto micDevice = devices.defaultInputDevice();
    ASSERT_TRUE(micDevice);
    ASSERT_EQ(micDevice->uid, mic);
    const QString table = QStringLiteral("MacSettings");
    const QString working = Localization::format(
        QStringLiteral("mac.settings.microphone.system_default_format"), {micDevice->name}, table);
    const QString notWorking = Localization::format(
        QStringLiteral("mac.settings.microphone.not_working_format"), {micDevice->name}, table);
    ASSERT_EQ(section->buttonText(), working);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PulseTestPeer::run(QStringLiteral("pactl"), c.silence));
        EXPECT_TRUE(waitUntil([&] { return section->buttonText() == notWorking; }))
            << section->buttonText().toStdString();
        EXPECT_EQ(section->menuButton()->toolTip(),
                  LT(table, QStringLiteral("mac.settings.microphone.muted_detail")));
        ASSERT_TRUE(PulseTestPeer::run(QStringLiteral("pactl"), c.restore));
        EXPECT_TRUE(waitUntil([&] { return section->buttonText() == working; }))
            << section->buttonText().toStdString();
    }
}
