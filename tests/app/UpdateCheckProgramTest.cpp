// The real `quorvane` program on a desktop with a tray host (scripts/with-test-services, trayer):
// the tray menu's "Check for Updates…" tells the user how the check ended, in a small window,
// whether the local backend's release feed names this version, a newer one, or fails.
#include "program/ProgramUnderTest.h"

#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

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
        if (qgetenv("QUORVANE_TEST_SERVICES") != "1" || qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "needs scripts/with-test-services";
        }
        ASSERT_TRUE(program.isReady());
    }

    void TearDown() override {
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(screenshotDir + QStringLiteral("/update-check-failure.png"));
            program.report(std::cerr);
        }
    }

    // The outcome window as the user sees it: the screen cut to that window.
    void saveOutcomeWindow(const QString& name) {
        const QString file = screenshotDir + QStringLiteral("/%1.png").arg(name);
        ASSERT_TRUE(test::ProgramUnderTest::saveScreen(file));
        for (const test::ClientWindow& window : test::clientWindowsOf(program.pid())) {
            if (window.title == L(QStringLiteral("mac.updates.outcome.title"))) {
                QImage screen(file);
                screen.copy(window.rect.adjusted(-8, -32, 8, 8)).save(file);
                return;
            }
        }
        ADD_FAILURE() << "no outcome window to photograph";
    }

    test::ProgramUnderTest program;
};

TEST_F(UpdateCheckProgramTest, TheTrayMenusCheckTellsItsOutcome) {
    ASSERT_TRUE(program.startBackend());
    ASSERT_TRUE(program.makeReturningUser(QStringLiteral("update-check-token")));
    // The updater opens a newer version's page itself; this browser only records it.
    ASSERT_TRUE(program.installBrowser("#!/bin/sh\necho \"opened $1\" >>\"$QUORVANE_BROWSER_LOG\"\n"));
    QProcess* tray =
        program.launch(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                        QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    test::spin(800ms);
    ASSERT_EQ(tray->state(), QProcess::Running) << "trayer did not start";
    program.start();
    std::optional<QRect> icon;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            icon = test::embeddedWindowRect(QStringLiteral("trayer"), QStringLiteral("Quorvane"));
            return icon.has_value();
        },
        15s))
        << "the tray icon never docked";
    // The first automatic check runs at start; the menu's entry waits for it to end.
    ASSERT_TRUE(test::waitUntil(
        [] { return test::ProgramUnderTest::backendRequests().contains("/api/releases/latest"); }, 20s));
    test::spin(500ms);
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
    test::x11::XTestKeys keys;
    const QString releaseNotes = L(QStringLiteral("mac.settings.update.release_page"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::ProgramUnderTest::backendExchange(c.controlMethod, c.controlTarget, c.controlBody)
                        .startsWith("HTTP/1.1 2"));
        ASSERT_TRUE(test::clickAt(*icon));
        test::spin(700ms);
        // The open menu has the keyboard (its entries are not on the accessibility bus): Home,
        // History, then "Check for Updates…".
        constexpr std::uint32_t down = 116, enter = 36;
        for (int entry = 0; entry < 3; ++entry) {
            ASSERT_TRUE(keys.tap(down));
        }
        ASSERT_TRUE(keys.tap(enter));
        ASSERT_TRUE(program.waitFor(c.message, 15s)) << "the outcome was never shown";
        EXPECT_EQ(program.finder().find(program.pid(), releaseNotes).has_value(), c.releaseNotes);
        saveOutcomeWindow(QString::fromLatin1(c.name));
        if (c.releaseNotes) {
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

} // namespace
} // namespace quorvane
