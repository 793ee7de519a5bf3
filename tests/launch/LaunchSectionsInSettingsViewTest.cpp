// The launch-at-login, task-bar and update sections inside the real settings window, handed in
// through its section factories the way the program's composition does it.

#include "settings/SettingsHarness.h"

#include "core/Localization.h"
#include "launch/DockVisibilityModel.h"
#include "launch/LaunchAtLoginModel.h"
#include "launch/ReleaseFeedUpdater.h"
#include "launch/UpdateController.h"
#include "settings/AboutPage.h"
#include "settings/ConfigurationPage.h"
#include "settings/HotKeySection.h"
#include "settings/LaunchAtLoginSection.h"
#include "settings/SettingsSwitch.h"
#include "settings/UpdateSettingsSection.h"
#include "support/FakeLoginItems.h"

#include <QDir>

namespace quorvane::test {
namespace {

// Puts the launch-at-login, task-bar and update sections into the real settings window and checks
// which page and group they land in. LaunchParts owns the models behind the sections, fed by fake
// login items, a fake clock and a canned release feed. Its install() hands the harness factories
// that capture the parts, and the test calls it before h.build() creates the window. The parts
// borrow the harness's database, so they are declared after the harness.
struct LaunchParts {
    // The callback writes the choice straight back into the same database, so no task bar is
    // involved.
    explicit LaunchParts(DefaultsDatabase& defaults)
        : dock(defaults,
               [&defaults](bool shown) { defaults.setBool(shown, DockVisibilityModel::showInDockKey); }) {
        ReleaseFeedUpdater::Dependencies deps;
        deps.fetchFeed = []() -> QCoro::Task<QByteArray> { return feed(); };
        deps.currentVersion = QStringLiteral("0.1.0");
        deps.defaults = &defaults;
        deps.clock = &clock;
        // Built in the constructor body because deps needs the addresses of members. updates is
        // declared last and so destroyed first, while the clock it points to still exists.
        updates = std::make_unique<UpdateController>(std::make_unique<ReleaseFeedUpdater>(std::move(deps)));
    }
    static QCoro::Task<QByteArray> feed() {
        co_return QByteArray(R"({"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"})");
    }
    // The factories return widgets without a parent; the window adopts them, which the ancestor
    // checks in the test rely on.
    void install(SettingsHarness& h) {
        h.sections.launchAtLogin = [this] { return new LaunchAtLoginSection(launch); };
        h.sections.dockVisibility = [this] { return new DockVisibilitySection(dock); };
        h.sections.updates = [this] { return new UpdateSettingsSection(*updates, &opener); };
    }

    FakeLoginItems items;
    LoginItemService service{items};
    LaunchAtLoginModel launch{service};
    DockVisibilityModel dock;
    RecordingUrlOpener opener;
    FakeClock clock;
    std::unique_ptr<UpdateController> updates;
};

TEST(LaunchSectionsInSettingsView, TheGeneralGroupStartsWithThemAndTheAboutPageHasTheUpdates) {
    SettingsHarness h;
    LaunchParts parts(*h.db);
    parts.install(h);
    // Set before the window is built, so the switch must come up checked without a click.
    parts.items.mainStatus = LoginItemStatus::enabled;
    SettingsView& view = h.build();
    view.show();
    h.settle();

    const QList<QWidget*> blocks = view.configurationPage()->blocks();
    ASSERT_FALSE(blocks.isEmpty());
    const auto launch = view.configurationPage()->findChildren<LaunchAtLoginSection*>();
    const auto dock = view.configurationPage()->findChildren<DockVisibilitySection*>();
    ASSERT_EQ(launch.size(), 1);
    ASSERT_EQ(dock.size(), 1);
    EXPECT_TRUE(blocks.first()->isAncestorOf(launch.first())) << "the first group is the general one";
    EXPECT_TRUE(blocks.first()->isAncestorOf(dock.first()));
    // The sections sit in different parents, so their positions are mapped into the view before
    // the heights are compared. The expected order from the top is launch, dock, hot keys.
    EXPECT_LT(launch.first()->mapTo(&view, QPoint()).y(), dock.first()->mapTo(&view, QPoint()).y());
    EXPECT_LT(dock.first()->mapTo(&view, QPoint()).y(),
              view.configurationPage()->hotKeySection()->mapTo(&view, QPoint()).y());
    EXPECT_TRUE(launch.first()->toggle()->isChecked());

    EXPECT_TRUE(
        view.aboutPage()->groupTitles().contains(L(QStringLiteral("mac.settings.update.section_title"))));
    EXPECT_EQ(view.aboutPage()->findChildren<UpdateSettingsSection*>().size(), 1);

    for (const auto scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        h.appearance.setColorScheme(scheme);
        h.settle();
        const QString suffix = scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        view.selectSection(SettingsSection::configuration);
        h.screenshot(view, QStringLiteral("../settings/settings_with_launch_sections_") + suffix);
        view.selectSection(SettingsSection::about);
        h.screenshot(view, QStringLiteral("../settings/settings_about_with_updates_") + suffix);
    }
}

} // namespace
} // namespace quorvane::test
