// The launch-at-login, task-bar and update sections of the settings window under the offscreen
// platform: what their switches and button do, what they show after failures, and screenshots
// of both in the light and the dark appearance.

#include "core/Async.h"
#include "core/Localization.h"
#include "launch/DockVisibilityModel.h"
#include "launch/LaunchAtLoginModel.h"
#include "launch/ReleaseFeedUpdater.h"
#include "launch/UpdateController.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "session/RecordingUrlOpener.h"
#include "settings/LaunchAtLoginSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/SettingsSwitch.h"
#include "settings/UpdateSettingsSection.h"
#include "support/FakeClock.h"
#include "support/FakeLoginItems.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

using Kind = UpdateCheckResult::Kind;

// Drives the real section widgets with mouse clicks and compares switches, notes, tooltips and
// labels with the state of the models beneath. Sections wires those models to scripted login
// items, an in-memory database, a fake clock and a feed that can be held back. Its constructor
// prepares the update controller without starting it, and build() then creates the widgets, so
// scripted state that must be there from the first display is set before build(). Tests that need
// an update check call start() on the controller themselves. The screenshot tests reuse the same
// setup for a good and a failed state.
struct Sections {
    Sections() {
        ReleaseFeedUpdater::Dependencies deps;
        // A plain lambda that calls a static coroutine: the coroutine receives the pointer as its
        // own argument and does not depend on the lambda's captures staying alive.
        deps.fetchFeed = [this]() -> QCoro::Task<QByteArray> { return fetch(this); };
        deps.currentVersion = QStringLiteral("0.1.0");
        deps.defaults = &defaults;
        deps.clock = &clock;
        // With automatic checks left at their default, start() would schedule a check at once and
        // disturb the fetch counts.
        defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
        controller =
            std::make_unique<UpdateController>(std::make_unique<ReleaseFeedUpdater>(std::move(deps)));
    }

    static QCoro::Task<QByteArray> fetch(Sections* self) {
        // Counted before the wait, so a held check already shows up in fetches.
        ++self->fetches;
        // With holdFeed set, the coroutine stops here until releaseFeed fires, which lets a test
        // look at the section while a check is running.
        if (self->holdFeed) {
            auto released = qCoro(&self->releaseFeed, &AsyncSignal::fired);
            co_await std::move(released);
        }
        // Read after the wait, so a held check answers with the feed as it is at its release.
        const QByteArray body = self->feed;
        co_return body;
    }

    // The general group's two rows and the update group, as the window shows them; the launch
    // row over `launchService` (real login items) when given, else over the scripted ones.
    QWidget& build(LoginItemService* launchService = nullptr) {
        // The model is created here and not in the constructor, so that the caller can choose the
        // login items. A service passed in must outlive this struct.
        launchModel = std::make_unique<LaunchAtLoginModel>(launchService ? *launchService : service);
        root = std::make_unique<QWidget>();
        root->setObjectName(QStringLiteral("SettingsViewRoot"));
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(24, 20, 24, 24);
        layout->setSpacing(22);
        // The layouts hand these widgets to root, which deletes them. The raw pointers kept in the
        // struct are for access and own nothing.
        launch = new LaunchAtLoginSection(*launchModel);
        dock = new DockVisibilitySection(dockModel);
        layout->addWidget(new SettingsSectionGroup(L(QStringLiteral("mac.settings.group.general")),
                                                   settingsRowColumn({launch, dock})));
        updates = new UpdateSettingsSection(*controller, &opener);
        layout->addWidget(
            new SettingsSectionGroup(L(QStringLiteral("mac.settings.update.section_title")), updates));
        layout->addStretch(1);
        root->resize(640, 600);
        return *root;
    }

    // Styles, shows and saves the window, and returns the path of the picture. The name gets a
    // suffix for the scheme: launch_and_update_sections in the dark scheme becomes
    // launch_and_update_sections_dark.png. Failures are reported with EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    QString screenshot(const QString& name, ColorScheme scheme) {
        SettingsLook::apply(root.get(), scheme);
        root->show();
        // Gives the event loop time to handle the show, style and layout events before the widget
        // is grabbed.
        spin(std::chrono::milliseconds(20));
        const QString folder = QStringLiteral(QUORVANE_SETTINGS_SCREENSHOTS);
        QDir().mkpath(folder);
        const QString path =
            folder + QLatin1Char('/') + name +
            (scheme == ColorScheme::Dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
            QStringLiteral(".png");
        EXPECT_TRUE(root->grab().save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
        return path;
    }

    // The order of the members matters. Each model is declared after what it refers to, and root
    // comes after the models, so on destruction the widgets go first and the models and their data
    // sources follow.
    FakeLoginItems items;
    LoginItemService service{items};
    InMemoryDefaultsDatabase defaults;
    QList<bool> dockRequests;
    // Records each request and stores it too, so a test can check both the call and the value that
    // is read back later.
    DockVisibilityModel dockModel{defaults, [this](bool shown) {
                                      dockRequests.append(shown);
                                      defaults.setBool(shown, DockVisibilityModel::showInDockKey);
                                  }};
    RecordingUrlOpener opener;
    FakeClock clock;
    // Offers the same version as deps.currentVersion, so an unchanged feed gives an up-to-date
    // result.
    QByteArray feed = R"({"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"})";
    bool holdFeed = false;
    AsyncSignal releaseFeed;
    int fetches = 0;
    std::unique_ptr<UpdateController> controller;
    std::unique_ptr<LaunchAtLoginModel> launchModel;
    std::unique_ptr<QWidget> root;
    LaunchAtLoginSection* launch = nullptr;
    DockVisibilitySection* dock = nullptr;
    UpdateSettingsSection* updates = nullptr;
};

// Sends a real press and release to the middle of the widget, so the tests go through the same
// event handling as a user.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TEST(LaunchAtLoginSectionTest, TheSwitchRegistersAndShowsWhatTheDesktopHas) {
    Sections s;
    s.build();
    s.root->show();
    EXPECT_FALSE(s.launch->toggle()->isChecked());
    EXPECT_FALSE(s.launch->noteRow()->isVisible());
    EXPECT_EQ(s.launch->toggle()->toolTip(),
              L(QStringLiteral("mac.settings.launch_at_login.not_registered_detail")));

    // Starts as true so that the check below also fails if the hook is never run.
    bool enabledDuringCall = true;
    // Runs inside the register call, the one moment at which the switch's disabled state can be
    // seen from a test that clicks synchronously.
    s.items.duringRegister = [&] { enabledDuringCall = s.launch->toggle()->isEnabled(); };
    click(s.launch->toggle());
    EXPECT_EQ(s.items.journal, QStringList{QStringLiteral("register main")});
    EXPECT_FALSE(enabledDuringCall) << "the switch is disabled while the call runs";
    EXPECT_TRUE(s.launch->toggle()->isEnabled());
    EXPECT_TRUE(s.launch->toggle()->isChecked());
    EXPECT_EQ(s.launch->toggle()->toolTip(),
              L(QStringLiteral("mac.settings.launch_at_login.enabled_detail")));

    // A second click takes the opposite path and removes the registration again.
    click(s.launch->toggle());
    EXPECT_EQ(s.items.mainStatus, LoginItemStatus::notRegistered);
    EXPECT_FALSE(s.launch->toggle()->isChecked());
}

TEST(LaunchAtLoginSectionTest, AFailedWriteShowsTheNoteAndTheSwitchStaysOff) {
    Sections s;
    s.build();
    s.root->show();
    // The message contains markup on purpose, to show that text from the system is not rendered as
    // HTML.
    s.items.registerFailure = QStringLiteral("No space left on device <b>/home</b>");
    click(s.launch->toggle());
    EXPECT_FALSE(s.launch->toggle()->isChecked()) << "a failed write never shows as enabled";
    const QString expected =
        Localization::format(QStringLiteral("mac.settings.launch_at_login.update_failed_format"),
                             {QStringLiteral("No space left on device <b>/home</b>")});
    EXPECT_TRUE(s.launch->noteRow()->isVisible());
    EXPECT_EQ(s.launch->noteLabel()->text(), expected);
    // The label shows the tags as typed because its format is plain text. A Qt tooltip detects
    // rich text by itself, so there the message has to be escaped: <b> becomes &lt;b&gt;.
    EXPECT_EQ(s.launch->noteLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(s.launch->toggle()->toolTip().contains(expected.toHtmlEscaped()))
        << "the tooltip shows it literally";
}

TEST(LaunchAtLoginSectionTest, ShowingTheSectionRereadsTheStatus) {
    Sections s;
    s.build();
    s.root->show();
    // Writing the fake's field notifies nobody. The row can learn of it by reading the status
    // again, which the hide and show below bring about.
    s.items.mainStatus = LoginItemStatus::unknown; // changed in the desktop's own settings
    s.root->hide();
    s.root->show();
    EXPECT_FALSE(s.launch->toggle()->isChecked());
    EXPECT_TRUE(s.launch->noteRow()->isVisible());
    EXPECT_EQ(s.launch->noteLabel()->text(),
              L(QStringLiteral("mac.settings.launch_at_login.unknown_status")));
    EXPECT_EQ(s.launch->toggle()->toolTip(),
              L(QStringLiteral("mac.settings.launch_at_login.unknown_status")));
}

// Over the real autostart entry: a copy that runs from a build folder turns launch at login on
// and its row says the entry starts a development build; the installed copy, started next,
// takes the entry over and its row has nothing to say.
TEST(LaunchAtLoginSectionTest, ABuildFolderCopySaysTheEntryStartsADevelopmentBuild) {
    // The directory and the programs, entries and lists inside it are removed when the test ends.
    QTemporaryDir scratch(testHome() + QStringLiteral("/sections-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    // Writes a small executable script at the relative path, creating its parent folders, and
    // returns the absolute path.
    auto makeProgram = [&](const QString& relative) {
        const QString path = scratch.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    const QString installed = makeProgram(QStringLiteral("usr/bin/quorvane"));
    const QString build = makeProgram(QStringLiteral("build/src/quorvane"));
    // Both copies are given the same places, so they compete for one autostart entry. The paths
    // lie in the scratch folder, which keeps the test away from the real desktop configuration.
    const XdgAutostartLoginItems::Places places{scratch.path() + QStringLiteral("/autostart"), installed,
                                                scratch.path() + QStringLiteral("/apps"),
                                                scratch.path() + QStringLiteral("/mimeapps.list")};
    const QString note = L(QStringLiteral("mac.settings.launch_at_login.development_build"));

    XdgAutostartLoginItems buildItems(build, places);
    LoginItemService buildService(buildItems);
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        // Removes the entry left by the previous pass. Without this the dark pass would start with
        // the switch on and the note already visible.
        buildItems.unregisterItem(LoginItem::mainApplication);
        Sections s;
        // The launch row now works on real files, while the dock and update rows keep their
        // scripted sources.
        s.build(&buildService);
        s.root->show();
        EXPECT_FALSE(s.launch->noteRow()->isVisible()) << "no entry, nothing to say";
        click(s.launch->toggle());
        EXPECT_TRUE(s.launch->toggle()->isChecked());
        EXPECT_EQ(buildItems.status(LoginItem::mainApplication), LoginItemStatus::enabled);
        EXPECT_TRUE(s.launch->noteRow()->isVisible());
        EXPECT_EQ(s.launch->noteLabel()->text(), note);
        s.screenshot(QStringLiteral("launch_at_login_development_build"), scheme);
    }

    XdgAutostartLoginItems installedItems(installed, places);
    LoginItemService installedService(installedItems);
    // Nothing is clicked from here on: building and showing the section for the installed copy
    // must be enough to move the entry left by the build copy.
    Sections s;
    s.build(&installedService);
    s.root->show();
    EXPECT_TRUE(s.launch->toggle()->isChecked());
    EXPECT_FALSE(s.launch->noteRow()->isVisible()) << s.launch->noteLabel()->text().toStdString();
    EXPECT_EQ(installedItems.status(LoginItem::mainApplication), LoginItemStatus::enabled)
        << "the installed copy took the entry over";
    // The shared entry now belongs to the installed program, so the build copy reads it as unknown
    // and no longer as enabled.
    EXPECT_EQ(buildItems.status(LoginItem::mainApplication), LoginItemStatus::unknown);
}

TEST(DockVisibilitySectionTest, TheSwitchStoresTheChoiceAndFollowsTheStoredValue) {
    Sections s;
    s.build();
    s.root->show();
    EXPECT_FALSE(s.dock->toggle()->isChecked());
    click(s.dock->toggle());
    // One click gives exactly one request, carrying the new value.
    EXPECT_EQ(s.dockRequests, QList<bool>{true});
    EXPECT_TRUE(s.dock->toggle()->isChecked());
    // Changes the database behind the model's back, so the switch is out of date until the section
    // is shown again.
    s.defaults.setBool(false, DockVisibilityModel::showInDockKey);
    s.root->hide();
    s.root->show();
    EXPECT_FALSE(s.dock->toggle()->isChecked()) << "re-read when shown";
}

TEST(UpdateSettingsSectionTest, TheButtonChecksOnlyWhenTheUpdaterCan) {
    Sections s;
    s.build();
    s.root->show();
    EXPECT_FALSE(s.updates->checkButton()->isEnabled()) << "not started";
    EXPECT_FALSE(s.updates->resultLabel()->isVisible());
    s.controller->start();
    ASSERT_TRUE(s.updates->checkButton()->isEnabled());

    // Keeps the check in flight, otherwise the scripted feed could answer before the busy state is
    // looked at.
    s.holdFeed = true;
    click(s.updates->checkButton());
    // A QCoro task runs at once up to its first suspension, so the fetch is already counted when
    // the click returns.
    EXPECT_EQ(s.fetches, 1);
    EXPECT_FALSE(s.updates->checkButton()->isEnabled());
    EXPECT_EQ(s.updates->resultLabel()->text(), L(QStringLiteral("mac.settings.update.checking")));
    // A click that arrives after the updater turned busy starts nothing.
    s.updates->checkButton()->click();
    EXPECT_EQ(s.fetches, 1);

    s.releaseFeed.fire();
    // The answer may travel through further event loop passes after the signal, so the test waits
    // for the button and does not expect the result at once.
    ASSERT_TRUE(waitUntil([&] { return s.updates->checkButton()->isEnabled(); }));
    EXPECT_EQ(s.updates->resultLabel()->text(),
              Localization::format(QStringLiteral("mac.settings.update.up_to_date_format"),
                                   {QStringLiteral("0.1.0")}));
    EXPECT_FALSE(s.updates->releaseNotesButton()->isVisible());
}

TEST(UpdateSettingsSectionTest, TheSwitchesWriteTheUpdatersSettingsAndShowItsValues) {
    Sections s;
    s.build();
    s.root->show();
    // The controller is not started in this test. Settings can be written all the same, and
    // turning automatic checks on leads to no fetch.
    Updater& updater = s.controller->updater();
    EXPECT_FALSE(s.updates->automaticChecksSwitch()->isChecked());
    EXPECT_FALSE(s.updates->automaticInstallSwitch()->isChecked());
    click(s.updates->automaticChecksSwitch());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    click(s.updates->automaticInstallSwitch());
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());
    EXPECT_TRUE(s.updates->automaticInstallSwitch()->isChecked());
    EXPECT_EQ(s.fetches, 0) << "installing is the package manager's";
    EXPECT_EQ(s.updates->packageManagerNote()->text(),
              L(QStringLiteral("mac.settings.update.automatic_install_detail")));

    // The setter changes the stored value without telling the section, so the switch keeps its old
    // position until announceChange() makes it redraw.
    updater.setAutomaticallyDownloadsUpdates(false); // changed elsewhere
    EXPECT_TRUE(s.updates->automaticInstallSwitch()->isChecked()) << "shown at the next redraw";
    s.controller->announceChange();
    EXPECT_FALSE(s.updates->automaticInstallSwitch()->isChecked());
}

TEST(UpdateSettingsSectionTest, ANewerVersionOffersItsReleasePageAndAFailureSaysSo) {
    Sections s;
    s.build();
    s.root->show();
    s.controller->start();
    // The body is read when a fetch runs, so the feed can be changed between checks without
    // building a new updater.
    s.feed = R"({"version":"0.2.0","release_page":"https://quorvane.app/releases/0.2.0"})";
    click(s.updates->checkButton());
    // Waits for the outcome itself; the button and label are examined after it has arrived.
    ASSERT_TRUE(
        waitUntil([&] { return s.controller->updater().lastCheck().get().kind == Kind::updateAvailable; }));
    const QUrl page(QStringLiteral("https://quorvane.app/releases/0.2.0"));
    EXPECT_TRUE(s.opener.opened.isEmpty()) << "the section offers the page; the check opens nothing";
    EXPECT_EQ(s.updates->resultLabel()->text(),
              Localization::format(QStringLiteral("mac.settings.update.available_format"),
                                   {QStringLiteral("0.2.0")}));
    ASSERT_TRUE(s.updates->releaseNotesButton()->isVisible());
    click(s.updates->releaseNotesButton());
    EXPECT_EQ(s.opener.opened, QList<QUrl>{page});

    // The version is newer, but its page uses http, so the whole release is refused. The row must
    // not keep offering 0.2.0 from the check before.
    s.feed = R"({"version":"0.3.0","release_page":"http://quorvane.app/releases/0.3.0"})";
    click(s.updates->checkButton());
    // The previous result was updateAvailable, so this condition cannot be met by a leftover
    // state.
    ASSERT_TRUE(waitUntil([&] { return s.controller->updater().lastCheck().get().kind == Kind::failed; }));
    EXPECT_EQ(s.updates->resultLabel()->text(), L(QStringLiteral("mac.settings.update.check_failed")));
    EXPECT_FALSE(s.updates->releaseNotesButton()->isVisible());
    EXPECT_EQ(s.opener.opened.size(), 1) << "a page that is not https is never opened";
}

TEST(LaunchSectionsScreenshots, LightAndDark) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        {
            // Launch at login on, the task bar off, a check found a newer version.
            Sections s;
            // Set before build() creates the launch model, so the picture shows the switch on from
            // the start.
            s.items.mainStatus = LoginItemStatus::enabled;
            s.build();
            s.controller->start();
            s.feed = R"({"version":"0.2.0","release_page":"https://quorvane.app/releases/0.2.0"})";
            s.controller->checkForUpdates();
            // A running check makes canCheckForUpdates false, so its return to true means that the
            // result is in and can be drawn.
            ASSERT_TRUE(waitUntil([&] { return s.controller->canCheckForUpdates.get(); }));
            s.screenshot(QStringLiteral("launch_and_update_sections"), scheme);
        }
        {
            // A failed write of the login item, the task bar on, a failed check.
            Sections s;
            // The dock model was already constructed together with Sections, so the stored value
            // needs the reload() below to reach it.
            s.defaults.setBool(true, DockVisibilityModel::showInDockKey);
            // Overrides the value written by the constructor, so that the picture shows this
            // switch on.
            s.defaults.setBool(true, ReleaseFeedUpdater::automaticChecksKey);
            s.dockModel.reload();
            s.build();
            s.root->show();
            s.items.registerFailure = QStringLiteral("Permission denied");
            // The login item write fails here, before the picture is taken, so that the note is
            // part of it.
            click(s.launch->toggle());
            s.controller->start();
            // start() schedules the automatic check and does not run it on the spot, so this body
            // is in place before a fetch happens. It is not JSON, which makes the check fail.
            s.feed = "<html>502</html>";
            s.controller->checkForUpdates();
            ASSERT_TRUE(waitUntil([&] { return s.controller->canCheckForUpdates.get(); }));
            s.screenshot(QStringLiteral("launch_and_update_sections_failed"), scheme);
        }
    }
}

} // namespace
} // namespace quorvane::test
