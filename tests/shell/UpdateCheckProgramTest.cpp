// The real `quorvane` program on a desktop with a tray host (scripts/with-test-services, trayer):
// the tray menu's "Check for Updates…" tells the user how the check ended, in a small window,
// whether the local backend's release feed names this version, a newer one (its page opens only
// from the window's button), or fails; and that window never covers a notice of the program's.
#include "program/ProgramUnderTest.h"

#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

const QString screenshotDir = QStringLiteral(QUORVANE_SCREENSHOT_DIR);

class UpdateCheckProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
    }

    void TearDown() override {
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(screenshotDir + QStringLiteral("/update-check-failure.png"));
            program.report(std::cerr);
        }
    }

    // The program's window with this title, once it shows.
    std::optional<test::ClientWindow> windowTitled(const QString& title) {
        for (const test::ClientWindow& window : test::clientWindowsOf(program.pid())) {
            if (window.title == title) {
                return window;
            }
        }
        return std::nullopt;
    }

    // The outcome window as the user sees it: the screen cut to that window.
    void saveOutcomeWindow(const QString& name) {
        // The text is on the accessibility bus as soon as it is set; the screen shows it once drawn.
        test::spin(300ms);
        const QString file = screenshotDir + QStringLiteral("/%1.png").arg(name);
        ASSERT_TRUE(test::ProgramUnderTest::saveScreen(file));
        if (const auto window = windowTitled(L(QStringLiteral("mac.updates.outcome.title")))) {
            QImage screen(file);
            screen.copy(window->frame.adjusted(-8, -8, 8, 8)).save(file);
            return;
        }
        ADD_FAILURE() << "no outcome window to photograph";
    }

    // A tray host at the top right, the program started in it with the browser that only records
    // what it is asked to open, and the program's own first check over: the tray icon's place.
    std::optional<QRect> startInTray() {
        EXPECT_TRUE(program.installBrowser("#!/bin/sh\necho \"opened $1\" >>\"$QUORVANE_BROWSER_LOG\"\n"));
        QProcess* tray =
            program.launch(QStringLiteral("trayer"),
                           {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                            QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                            QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        test::spin(800ms);
        if (tray->state() != QProcess::Running) {
            ADD_FAILURE() << "trayer did not start";
            return std::nullopt;
        }
        program.start();
        std::optional<QRect> icon;
        if (!test::waitUntil(
                [&] {
                    icon = test::embeddedWindowRect(QStringLiteral("trayer"), QStringLiteral("Quorvane"));
                    return icon.has_value();
                },
                15s)) {
            ADD_FAILURE() << "the tray icon never docked";
            return std::nullopt;
        }
        // The first automatic check runs at start; the menu's entry waits for it to end.
        EXPECT_TRUE(test::waitUntil(
            [] { return test::ProgramUnderTest::backendRequests().contains("/api/releases/latest"); }, 20s));
        test::spin(500ms);
        return icon;
    }

    // The tray menu's "Check for Updates…": the open menu has the keyboard (its entries are not
    // on the accessibility bus): Home, History, then that entry.
    bool checkFromTheTray(const QRect& icon) {
        if (!test::clickAt(icon)) {
            return false;
        }
        test::spin(700ms);
        constexpr std::uint32_t down = 116, enter = 36;
        for (int entry = 0; entry < 3; ++entry) {
            if (!keys.tap(down)) {
                return false;
            }
        }
        return keys.tap(enter);
    }

    test::ProgramUnderTest program;
    test::x11::XTestKeys keys;
};

TEST_F(UpdateCheckProgramTest, TheTrayMenusCheckTellsItsOutcome) {
    ASSERT_TRUE(program.startBackend());
    ASSERT_TRUE(program.makeReturningUser(QStringLiteral("update-check-token")));
    const std::optional<QRect> icon = startInTray();
    ASSERT_TRUE(icon);
    // That check was the program's own: it tells nobody.
    EXPECT_TRUE(test::clientWindowsOf(program.pid()).empty()) << "an automatic check opened a window";

    const QString version = BundleInfo::shortVersion();
    const QByteArray newerFeed =
        R"({"version":"9.9.0","release_page":"https://quorvane.app/releases/9.9.0"})";
    const QByteArray failure = R"({"path":"/api/releases/latest","mode":"error_body","status":503})";
    struct Case {
        const char* name;
        QByteArray controlMethod;
        QByteArray controlTarget;
        QByteArray controlBody;
        QString message;
        bool releaseNotes;
    };
    const std::vector<Case> cases{
        {"update-check-up-to-date",
         "DELETE",
         "/__localbackend/release",
         {},
         Localization::format(QStringLiteral("mac.settings.update.up_to_date_format"), {version}),
         false},
        {"update-check-newer-version", "POST", "/__localbackend/release", newerFeed,
         Localization::format(QStringLiteral("mac.settings.update.available_format"),
                              {QStringLiteral("9.9.0")}),
         true},
        {"update-check-failed", "POST", "/__localbackend/failures", failure,
         L(QStringLiteral("mac.settings.update.check_failed")), false},
    };
    const QString ok = L(QStringLiteral("mac.updates.outcome.ok"));
    const QString releaseNotes = L(QStringLiteral("mac.settings.update.release_page"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::ProgramUnderTest::backendExchange(c.controlMethod, c.controlTarget, c.controlBody)
                        .startsWith("HTTP/1.1 2"));
        ASSERT_TRUE(checkFromTheTray(*icon));
        ASSERT_TRUE(program.waitFor(c.message, 15s)) << "the outcome was never shown";
        EXPECT_EQ(program.finder().find(program.pid(), releaseNotes).has_value(), c.releaseNotes);
        saveOutcomeWindow(QString::fromLatin1(c.name));
        if (c.releaseNotes) {
            // One answer: the window, and the browser only once its button asks for the page.
            test::spin(1500ms);
            EXPECT_TRUE(program.browserLog().isEmpty()) << program.browserLog().toStdString();
            ASSERT_TRUE(program.click(releaseNotes));
            EXPECT_TRUE(test::waitUntil(
                [&] { return program.browserLog().contains("opened https://quorvane.app/releases/9.9.0"); },
                10s))
                << program.browserLog().toStdString();
        }
        ASSERT_TRUE(program.click(ok));
        EXPECT_TRUE(test::waitUntil([&] { return !program.finder().find(program.pid(), c.message); }, 10s))
            << "OK did not close the window";
    }
}

// A notice that shows when the check ends (the settings file could not be read at the start)
// and the check's outcome stand one below the other: neither covers the other.
TEST_F(UpdateCheckProgramTest, TheOutcomeWindowNeverCoversANotice) {
    ASSERT_TRUE(program.startBackend());
    ASSERT_TRUE(program.makeReturningUser(QStringLiteral("update-check-notice-token")));
    QFile settings(
        program.path(QStringLiteral("config/Quorvane/%1.json").arg(DefaultsDatabase::standardSuiteName())));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(settings.write("{\"onboarding_hasCompletedWelcome\": tr"), 0);
    settings.close();
    const std::optional<QRect> icon = startInTray();
    ASSERT_TRUE(icon);
    const QString noticeTitle = L(QStringLiteral("notice.title"));
    ASSERT_TRUE(test::waitUntil([&] { return windowTitled(noticeTitle).has_value(); }, 15s))
        << "the settings reset was not told";

    ASSERT_TRUE(test::ProgramUnderTest::backendExchange(
                    "POST", "/__localbackend/release",
                    R"({"version":"9.9.0","release_page":"https://quorvane.app/releases/9.9.0"})")
                    .startsWith("HTTP/1.1 2"));
    ASSERT_TRUE(checkFromTheTray(*icon));
    const QString message = Localization::format(QStringLiteral("mac.settings.update.available_format"),
                                                 {QStringLiteral("9.9.0")});
    ASSERT_TRUE(program.waitFor(message, 15s)) << "the outcome was never shown";
    test::spin(500ms);
    const auto notice = windowTitled(noticeTitle);
    const auto outcome = windowTitled(L(QStringLiteral("mac.updates.outcome.title")));
    ASSERT_TRUE(notice && outcome);
    EXPECT_FALSE(notice->frame.intersects(outcome->frame))
        << "notice at " << notice->frame.y() << "+" << notice->frame.height() << ", outcome at "
        << outcome->frame.y() << "+" << outcome->frame.height();
    EXPECT_TRUE(
        test::ProgramUnderTest::saveScreen(screenshotDir + QStringLiteral("/update-check-with-notice.png")));
}

} // namespace
} // namespace quorvane
