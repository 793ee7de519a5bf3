/*
 * Drives the real settings view through the harness and checks what the user would see: the shown
 * page, titles, sidebar rows, stored defaults and scrolling. A test prepares the fakes, builds and
 * shows the view, settles it, acts, and then checks. Effects that must happen at once are checked
 * straight after the action, those that load in the background are awaited with waitUntil, and
 * delayed ones need stepFrames to move the fake clock. The reveal tests follow the longest path: a
 * request raises a token, the view consumes it, opens the section and schedules a scroll for
 * later.
 */
#include "SettingsHarness.h"

#include "core/Localization.h"
#include "history/HistoryTestSupport.h"
#include "settings/AboutPage.h"
#include "settings/ConfigurationPage.h"
#include "settings/CustomPromptsSection.h"
#include "settings/DeveloperContactSheet.h"
#include "settings/HotKeySection.h"
#include "settings/MicrophoneSection.h"
#include "settings/ModelSettingsGroup.h"
#include "settings/SettingsDisclosureSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/SettingsSidebar.h"

#include "history/ui/GenerationHistoryView.h"

#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Stores exactly two finished records, and a test below counts on two rows. It is called before
// build, so the records are already there when the history page first loads.
void seedHistory(SettingsHarness& h) {
    // Both records are dated back from the present, one minute and one hour, so their age is the
    // same whenever the test runs.
    const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    auto rewrite = HistoryFixture::record(now - 60, GenerationHistoryRecord::Status::succeeded);
    rewrite.input = QStringLiteral("hey can u send me the report by tmrw");
    rewrite.result = QStringLiteral("Could you send me the report by tomorrow? Thank you!");
    rewrite.action = actionFromJson(R"({"kind":"rewrite","createdAt":1})");
    h.history.put(rewrite);
    auto translation = HistoryFixture::record(now - 3600, GenerationHistoryRecord::Status::succeeded);
    translation.input = QStringLiteral("Wir sehen uns morgen früh.");
    translation.result = QStringLiteral("See you tomorrow morning.");
    translation.action = actionFromJson(R"({"kind":"translate","createdAt":1})");
    h.history.put(translation);
}

// A stand-in for the favourite languages section of another subsystem: a disclosure bound to
// the view's flag, tall enough that revealing it has to scroll.
QWidget* favoritesStandIn(Published<bool>& expanded, LookAndFeel& look) {
    // Created without a parent, so whoever places it in a page has to take ownership. The body is
    // created in the same way.
    return new SettingsDisclosureSection(
        QStringLiteral("Favourite languages"), QStringLiteral("globe"),
        [] {
            auto* body = new QWidget;
            body->setMinimumHeight(420);
            return body;
        },
        &expanded, &look);
}

// Two of these fill at least 600 of the 700 pixels of window height, which pushes a section placed
// after them towards or past the lower edge.
QWidget* tallRow(const char* name) {
    auto* row = new QLabel(QString::fromLatin1(name));
    row->setMinimumHeight(300);
    return row;
}

} // namespace

// Two schemes, two account states and three sections give twelve windows. Every one gets its own
// harness, so no state carries over, and its own file name, such as window-history-signed-in-dark.
TEST(SettingsWindow, EverySectionSignedInAndOutInLightAndDark) {
    for (const auto scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        for (const bool signedIn : {true, false}) {
            for (const auto section : allSettingsSections()) {
                const QString name =
                    QStringLiteral("window-%1-%2-%3")
                        .arg(rawValue(section),
                             signedIn ? QStringLiteral("signed-in") : QStringLiteral("signed-out"),
                             scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
                SCOPED_TRACE(name.toStdString());
                SettingsHarness h;
                // Set before build, so the view starts in this scheme and does not switch to it.
                h.appearance.setColorScheme(scheme);
                if (signedIn) {
                    h.account.signIn(
                        QStringLiteral("Keep it warm and concise; never use exclamation marks."));
                    seedHistory(h);
                }
                auto& view = h.build(section);
                view.show();
                h.settle();
                EXPECT_EQ(view.selectedSection(), section);
                EXPECT_EQ(view.titleLabel()->text(), title(section));
                EXPECT_TRUE(view.sidebar()->row(section)->isChecked());
                // Rows arrive after the page is shown, so they are awaited. Signed out, nothing
                // was seeded and there is no row to wait for.
                if (section == SettingsSection::history && signedIn) {
                    EXPECT_TRUE(waitUntil([&] { return !view.historyPage()->rows().isEmpty(); }));
                }
                // Last in the round, because taking the picture moves the fake clock by 960 ms.
                h.windowShot(name);
            }
        }
    }
}

TEST(SettingsWindow, TheAppearanceChangeRepaintsTheOpenWindow) {
    SettingsHarness h;
    auto& view = h.build();
    view.show();
    h.settle();
    // The starting point: without it the check for dark below could pass on a view that had been
    // dark from the beginning.
    EXPECT_EQ(SettingsLook::of(view.configurationPage()).scheme, ColorScheme::Light);
    h.appearance.setColorScheme(ColorScheme::Dark);
    // Checked without spinning the event loop, so the change has to reach the page during the call
    // that sets the scheme.
    EXPECT_EQ(SettingsLook::of(view.configurationPage()).scheme, ColorScheme::Dark);
    EXPECT_EQ(view.palette().color(QPalette::Window),
              SettingsLook::forScheme(ColorScheme::Dark).windowBackground);
}

// The request arrives as a variant, so an object that is no section, or no object, leads to the
// configuration page even from another page.
TEST(SettingsWindow, SectionRequestsFromOtherWindows) {
    struct Case {
        const char* name;
        SettingsSection shown;
        QVariant request;
        SettingsSection expected;
    };
    const Case cases[] = {
        {"history asked", SettingsSection::configuration, QVariant::fromValue(SettingsSection::history),
         SettingsSection::history},
        {"about asked", SettingsSection::history, QVariant::fromValue(SettingsSection::about),
         SettingsSection::about},
        {"string object", SettingsSection::about, QVariant(QStringLiteral("history")),
         SettingsSection::configuration},
        {"no object", SettingsSection::history, QVariant(), SettingsSection::configuration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        auto& view = h.build(c.shown);
        view.show();
        h.settle();
        std::vector<SettingsSection> announced;
        // Connected after settling, so the list holds what the request announces and nothing from
        // building or showing the view.
        QObject::connect(&view, &SettingsView::selectedSectionChanged,
                         [&](SettingsSection s) { announced.push_back(s); });
        view.selectSection(c.request);
        EXPECT_EQ(view.selectedSection(), c.expected);
        EXPECT_EQ(view.title(), title(c.expected));
        EXPECT_EQ(view.titleLabel()->text(), title(c.expected));
        // A request for the section already shown would announce nothing. The present rows all
        // change the section, so each expects one signal.
        EXPECT_EQ(announced.size(), c.shown == c.expected ? 0u : 1u);
    }
}

TEST(SettingsWindow, BuiltOnTheHistorySectionShowsTheHistoryPageAtOnce) {
    SettingsHarness h;
    h.account.signIn();
    seedHistory(h);
    auto& view = h.build(SettingsSection::history);
    // Read before the view is shown: the title must follow from the section given to build, not
    // from a later show event.
    EXPECT_EQ(view.title(), QStringLiteral("History"));
    view.show();
    h.settle();
    auto* pages = view.findChild<QStackedWidget*>();
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->currentWidget(), view.historyPage());
    // Two is the number of records that seedHistory stores. They load in the background, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return view.historyPage()->rows().size() == 2; }));
}

TEST(SettingsWindow, ClickingTheSidebarSelectsTheSection) {
    SettingsHarness h;
    auto& view = h.build();
    view.show();
    h.settle();
    view.sidebar()->row(SettingsSection::about)->click();
    EXPECT_EQ(view.selectedSection(), SettingsSection::about);
    // Clicking the selected row again keeps it selected.
    view.sidebar()->row(SettingsSection::about)->click();
    // A checkable button on its own would be switched off by a second click, which would leave the
    // sidebar without a checked row.
    EXPECT_TRUE(view.sidebar()->row(SettingsSection::about)->isChecked());
    EXPECT_FALSE(view.sidebar()->row(SettingsSection::configuration)->isChecked());
}

// The account changes while another page is open, and the view has to follow within the call.
// Signing in also puts the user's prompt into the editor and clears an old error.
TEST(SettingsWindow, SigningInOrOutShowsTheConfigurationPageAndSignInReloadsThePrompt) {
    SettingsHarness h;
    h.account.signIn(QStringLiteral("first prompt"));
    auto& view = h.build(SettingsSection::about);
    view.show();
    h.settle();
    EXPECT_EQ(view.proSettings().customPrompts.get(), QStringLiteral("first prompt"));

    h.account.signOut();
    EXPECT_EQ(view.selectedSection(), SettingsSection::configuration);

    // Leaves the configuration page again. Otherwise the check after signing in would pass even if
    // signing in did not change the page.
    view.selectSection(SettingsSection::about);
    view.proSettings().errorMessage.set(QStringLiteral("stale error"));
    // This prompt is stored as JSON, and its content field is what has to reach the editor. The
    // plain text of the first sign-in was taken as it stood.
    h.account.signIn(QStringLiteral("{\"id\":\"custom1\",\"content\":\"second prompt\"}"));
    EXPECT_EQ(view.selectedSection(), SettingsSection::configuration);
    EXPECT_EQ(view.proSettings().customPrompts.get(), QStringLiteral("second prompt"));
    // Text and saved text are equal after the reload, so by the save rule there is nothing to save
    // yet.
    EXPECT_EQ(view.proSettings().savedCustomPrompts(), QStringLiteral("second prompt"));
    EXPECT_EQ(view.proSettings().errorMessage.get(), std::nullopt);
}

TEST(SettingsWindow, ComingOnScreenRefreshesPermissionsAndTheAccount) {
    SettingsHarness h;
    h.account.signIn(QStringLiteral("stored"));
    auto& view = h.build();
    // Building alone refreshes nothing; the refresh belongs to the moment the view is shown.
    EXPECT_EQ(h.permissionRefreshes, 0);
    view.show();
    h.settle();
    EXPECT_EQ(h.permissionRefreshes, 1);
    EXPECT_EQ(h.account.refreshes, 1);
    EXPECT_EQ(view.proSettings().customPrompts.get(), QStringLiteral("stored"));
    view.hide();
    view.show();
    h.settle();
    // Hiding and showing again counts as coming on screen anew, so both counters rise by one more.
    EXPECT_EQ(h.permissionRefreshes, 2);
    EXPECT_EQ(h.account.refreshes, 2);
}

// Only the change from on to off removes the stored slider values, and only those six keys.
// Turning it on leaves them alone, both before and after a removal.
TEST(SettingsWindow, TurningRememberingOffRemovesTheSixSliderDefaults) {
    SettingsHarness h;
    const QStringList keys{"mac.rewriteDefault.lengthIndex", "mac.rewriteDefault.professionalismIndex",
                           "mac.rewriteDefault.toneIndex",   "mac.rewriteDefault.emotionIndex",
                           "mac.rewriteDefault.emojiIndex",  "mac.rewriteDefault.structuredIndex"};
    for (const auto& key : keys) {
        // The value comes first and the key second. A missing key would read as 0, so the 3 shows
        // that the value is really present.
        h.db->setObject(3, key);
    }
    // An unrelated key in the same database, which a removal that cleared everything would take
    // with it.
    h.db->setObject(QStringLiteral("kept"), QStringLiteral("mac.settings.microphoneDeviceUID"));
    // Switched on before the view exists, so that the later switch to off is a real change the
    // view can react to.
    h.settings.rememberLastRewriteConfig.set(true);
    auto& view = h.build();
    view.show();
    h.settle();
    // Turning it on stores and removes nothing of these.
    for (const auto& key : keys) {
        EXPECT_EQ(h.db->object(key).toInt(), 3) << key.toStdString();
    }
    h.settings.rememberLastRewriteConfig.set(false);
    for (const auto& key : keys) {
        // Checked directly after the switch: the removal happens within the call and waits for no
        // event.
        EXPECT_TRUE(h.db->object(key).isUndefined()) << key.toStdString();
    }
    EXPECT_EQ(h.db->object(QStringLiteral("mac.settings.microphoneDeviceUID")).toString(),
              QStringLiteral("kept"));
    h.db->setObject(1, keys.first());
    h.settings.rememberLastRewriteConfig.set(true);
    EXPECT_EQ(h.db->object(keys.first()).toInt(), 1);
}

// Sections supplied by other subsystems go inside the groups, so the page still has four blocks
// although three factories are set.
TEST(SettingsWindow, TheConfigurationPageListsItsBlocksInOrder) {
    SettingsHarness h;
    h.sections.rememberConfiguration = [] { return tallRow("remember"); };
    h.sections.speechInputLanguage = [] { return tallRow("speech"); };
    h.sections.favoriteLanguages = [&h](Published<bool>& expanded) {
        return favoritesStandIn(expanded, h.look);
    };
    auto& view = h.build();
    auto blocks = view.configurationPage()->blocks();
    ASSERT_EQ(blocks.size(), 4);
    auto* general = qobject_cast<SettingsSectionGroup*>(blocks[0]);
    auto* rewrite = qobject_cast<SettingsSectionGroup*>(blocks[1]);
    // Both casts give null if the block is of another type, and the lines below use the pointers
    // without asking again.
    ASSERT_TRUE(general && rewrite);
    EXPECT_EQ(general->titleLabel()->text(), L(QStringLiteral("mac.settings.group.general")));
    EXPECT_EQ(rewrite->titleLabel()->text(), L(QStringLiteral("mac.settings.group.rewrite_translate")));
    EXPECT_EQ(blocks[2], view.configurationPage()->modelGroup());
    EXPECT_EQ(blocks[3], view.configurationPage()->customPrompts());
    EXPECT_TRUE(general->isAncestorOf(view.configurationPage()->hotKeySection()));
    EXPECT_TRUE(general->isAncestorOf(view.configurationPage()->microphoneSection()));
    // The identifier is the widget's object name, so code that looks the section up by name has to
    // reach the same widget as the accessor.
    EXPECT_EQ(view.configurationPage()->findChild<QWidget*>(ConfigurationPage::favoriteLanguagesIdentifier),
              view.configurationPage()->favoriteLanguagesSection());
}

// Covers the two ways a request is noticed: when the configuration page is selected while a
// request is pending, and when the token changes with that page already open. In both, consuming
// the request opens the section at once, while the scroll waits for a delay on the ticker.
TEST(SettingsWindow, ARevealRequestOpensTheFavouritesAndScrollsThemToTheMiddle) {
    SettingsHarness h;
    h.sections.rememberConfiguration = [] { return tallRow("remember"); };
    h.sections.sliderOrder = [] { return tallRow("order"); };
    h.sections.favoriteLanguages = [&h](Published<bool>& expanded) {
        return favoritesStandIn(expanded, h.look);
    };
    auto& view = h.build(SettingsSection::history);
    view.show();
    h.settle();

    // A token without a pending request does nothing.
    h.reveal.favoriteLanguagesToken.set(h.reveal.favoriteLanguagesToken.get() + 1);
    view.selectSection(SettingsSection::configuration);
    EXPECT_FALSE(view.favoriteLanguagesExpanded().get());
    EXPECT_FALSE(view.isRevealScrollPending());

    // Asked while the history page shows: the section request brings the configuration page.
    view.selectSection(SettingsSection::history);
    h.reveal.requestFavoriteLanguages();
    // The request stays pending while the history page shows. Consuming it here would lose it
    // before the section could be seen.
    EXPECT_FALSE(view.favoriteLanguagesExpanded().get());
    view.selectSection(QVariant::fromValue(SettingsSection::configuration));
    EXPECT_TRUE(view.favoriteLanguagesExpanded().get());
    EXPECT_FALSE(h.reveal.isFavoriteLanguagesPending());
    EXPECT_TRUE(view.isRevealScrollPending());
    auto* bar = view.configurationScroll()->verticalScrollBar();
    // The section is already open but the page has not moved, which separates the immediate step
    // from the delayed one.
    EXPECT_EQ(bar->value(), 0);
    // After 290 ms the scroll is still waiting, and 20 ms later it has started, so the delay lies
    // above 290 and at most at 310 ms of fake time.
    h.stepFrames(290);
    EXPECT_TRUE(view.isRevealScrollPending());
    EXPECT_EQ(bar->value(), 0);
    h.stepFrames(20);
    EXPECT_FALSE(view.isRevealScrollPending());
    // The end of the delay starts the movement but does not finish it, so the animation has to run
    // out before the position is read.
    h.finishAnimations();
    auto* favorites = view.configurationPage()->favoriteLanguagesSection();
    // The middle of the section in page coordinates. Half the viewport height is taken off it
    // below: a middle at 800 in a viewport 600 high gives 500, or the end of the scroll range if
    // that comes sooner. The tolerance of 2 allows for rounding.
    const int middle = favorites->mapTo(view.configurationPage(), QPoint(0, favorites->height() / 2)).y();
    EXPECT_NEAR(bar->value(),
                std::min(bar->maximum(), middle - view.configurationScroll()->viewport()->height() / 2), 2);
    // Without this a page too short to scroll would pass, since the target would then be the
    // maximum of 0.
    EXPECT_GT(bar->value(), 0);

    // Already on the page: the token alone reveals; the user closed the section meanwhile.
    view.favoriteLanguagesExpanded().set(false);
    // Back to the top with the section closed, so that the second request starts from the same
    // state as the first.
    bar->setValue(0);
    h.reveal.requestFavoriteLanguages();
    EXPECT_TRUE(view.favoriteLanguagesExpanded().get());
    EXPECT_TRUE(view.isRevealScrollPending());
    // Taking the picture runs 960 ms of fake time, which is longer than the delay, so the check
    // for a pending scroll has to come before it.
    h.windowShot(QStringLiteral("window-reveal-favourites-pending"));
}

// The scheduled scroll refers to widgets of the view, so destroying the view has to withdraw it
// from the ticker, which belongs to the harness and lives on.
TEST(SettingsWindow, AScheduledRevealScrollDoesNothingOnceTheWindowIsGone) {
    SettingsHarness h;
    h.sections.favoriteLanguages = [&h](Published<bool>& expanded) {
        return favoritesStandIn(expanded, h.look);
    };
    auto& view = h.build();
    view.show();
    h.settle();
    h.reveal.requestFavoriteLanguages();
    ASSERT_TRUE(view.isRevealScrollPending());
    // Compared and not expected to be zero, since other callbacks may be scheduled on the same
    // ticker.
    const auto pending = h.look.ticker().scheduledCount();
    // The reference called view refers to a destroyed object from here on, so the lines below go
    // through the harness.
    h.view.reset();
    EXPECT_LT(h.look.ticker().scheduledCount(), pending);
    // Moves past the delay of about 300 ms, so a scroll that was still scheduled would run now and
    // touch the destroyed view.
    h.stepFrames(400); // nothing left to run, nothing touched
}
