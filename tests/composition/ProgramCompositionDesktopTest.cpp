// The program's own composition, in the normal runtime mode on the test desktop
// (scripts/with-test-services), made in this process exactly as main() makes it. It checks the
// hand-offs that a fake would hide: the paste stream the panels are given stays in its window and
// stops when cancelled; the tray menu follows the composition's update controller; the about page
// opens the support mail link and refuses a file address, visibly;
// the onboarding and its tutorial are not made before their window is shown; and everything made
// is gone when the composition is.
#include "composition/CompositionRoot.h"
#include "composition/parts/LaunchAndUpdatesPart.h"
#include "composition/parts/ProgramComposition.h"
#include "core/Localization.h"
#include "launch/UpdateController.h"
#include "platform/UrlOpener.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"
#include "session/AuthSessionModel.h"
#include "settings/AboutPage.h"
#include "settings/AboutRowButton.h"
#include "settings/SettingsView.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "shell/ShellApplication.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"
#include "textio/TextReplacementService.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class ProgramCompositionDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The desktop's opener for every link of this process: a stand-in for xdg-open (the
        // first program Qt asks) that writes down what it was given.
        openerFolder = new QTemporaryDir;
        const QString script = openerFolder->filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$0.log\"\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH",
                (openerFolder->path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    static void TearDownTestSuite() {
        delete openerFolder;
        openerFolder = nullptr;
    }

    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(accessibility.start());
        QFile::remove(openerLog());
        ownWindowsBefore = topLevelWidgets();
    }

    void TearDown() override {
        if (keyring) {
            keyring->remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
        }
        for (auto& process : processes) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // What a user who signed in on an earlier run has: the settings of that run and the backend
    // token in the session's keyring (removed again at the end of the test).
    void makeReturningUser() {
        auto defaults = JsonFileDefaultsDatabase::standard();
        defaults->setObject(QStringLiteral("8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91"),
                            QStringLiteral("app_installation_marker"));
        defaults->setObject(true, QStringLiteral("onboarding_hasCompletedWelcome"));
        defaults->setObject(true, QStringLiteral("mac.onboarding.tutorial.completed"));
        ASSERT_TRUE(defaults->synchronize());
        keyring =
            std::make_unique<SecurityCredentialStore>(std::make_shared<SecretServiceCredentialBackend>());
        ASSERT_TRUE(keyring->save(QByteArray("composition-test-token"),
                                  KeychainHelper::identifier(StoredKeys::backendTokenAccount)));
    }

    static QString openerLog() { return openerFolder->filePath(QStringLiteral("xdg-open.log")); }
    static QString openedAddresses() {
        QFile file(openerLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static std::set<QWidget*> topLevelWidgets() {
        const auto widgets = QApplication::topLevelWidgets();
        return {widgets.begin(), widgets.end()};
    }

    QProcess* launch(const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        process->waitForStarted(5000);
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // Brings a window of `pid` to the front with the keyboard focus.
    bool bringForward(std::int64_t pid, bool needsAccessibleFocus) {
        return editors.waitUntilInFront(pid, {.accessibleFocus = needsAccessibleFocus});
    }

    // Mousepad with an empty document, in front with its text view focused.
    std::int64_t startMousepad() {
        const QString notes = home.filePath(QStringLiteral("notes-%1.txt").arg(processes.size()));
        QFile file(notes);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess* mousepad = launch(QStringLiteral("mousepad"), {notes});
        const std::int64_t pid = mousepad->processId();
        EXPECT_TRUE(bringForward(pid, true)) << "mousepad never came forward";
        test::spin(300ms);
        return pid;
    }

    static void screenshot(QWidget* window, const QString& name) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    static inline QTemporaryDir* openerFolder = nullptr;
    QTemporaryDir home;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
    std::vector<std::unique_ptr<QProcess>> processes;
    std::set<QWidget*> ownWindowsBefore;
    std::unique_ptr<SecurityCredentialStore> keyring;
};

TEST_F(ProgramCompositionDesktopTest, ThePasteStreamStaysInItsWindowAndStopsWhenCancelled) {
    ProgramComposition program(ApplicationRuntimeMode::normal);
    TextReplacementService& replacement = program.root().textReplacementService();
    const std::int64_t editorPid = startMousepad();
    ASSERT_FALSE(HasFailure());

    // The first piece goes into the editor; then the user turns to another window, which
    // records every key it gets.
    QStringList failures;
    auto stream =
        replacement.makeStream({}, [&](std::exception_ptr) { failures << QStringLiteral("failed"); });
    stream->append(QStringLiteral("First piece. "));
    ASSERT_TRUE(test::waitUntil([&] { return stream->outcome().has_value() && !stream->isPasting(); }, 10s));
    EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
    QString text;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (text = editors.text(editorPid)) == QStringLiteral("First piece. "); }, 5s))
        << text.toStdString();

    QProcess* other = launch(QStringLiteral(QUORVANE_KEY_TARGET), {});
    ASSERT_TRUE(test::waitUntil([&] { return other->canReadLine(); }, 10s));
    ASSERT_TRUE(bringForward(other->processId(), false));
    other->readAllStandardOutput();
    stream->append(QStringLiteral("Second piece."));
    test::run(stream->finish());
    test::spin(1000ms);
    const QString otherGot = QString::fromUtf8(other->readAllStandardOutput());
    EXPECT_FALSE(otherGot.contains(QStringLiteral("press")))
        << "keys reached the other window: " << otherGot.toStdString();
    EXPECT_EQ(stream->unappliedText().toStdString(), "Second piece.");
    EXPECT_EQ(stream->text().toStdString(), "First piece. Second piece.");
    EXPECT_EQ(failures.size(), 1);

    // Back in the editor, a stream cancelled before its first paste has run pastes nothing.
    ASSERT_TRUE(bringForward(editorPid, true));
    auto cancelled = replacement.makeStream({}, {});
    cancelled->append(QStringLiteral("Never pasted."));
    cancelled->cancel();
    test::run(cancelled->finish());
    test::spin(1500ms);
    EXPECT_EQ(editors.text(editorPid).toStdString(), "First piece. ");
    EXPECT_FALSE(cancelled->outcome().has_value());
}

TEST_F(ProgramCompositionDesktopTest, TheTrayAndTheAboutPageUseTheCompositionsOwnParts) {
    // Signed in: the local backend knows the stored token.
    test::ProgramUnderTest peers;
    ASSERT_TRUE(peers.startBackend()) << "port 8787 stayed taken";
    ASSERT_TRUE(test::ProgramUnderTest::addBackendToken(QStringLiteral("composition-test-token")));
    makeReturningUser();
    ASSERT_FALSE(HasFailure());
    ProgramComposition program(ApplicationRuntimeMode::normal);
    program.start();
    ASSERT_TRUE(test::waitUntil([&] { return program.root().authSessionModel().isLoggedIn.get(); }, 30s));

    // The tray menu's "Check for Updates" follows the composition's own update controller.
    UpdateController& updates = program.launchAndUpdates().updates();
    auto checkForUpdatesEntry = [&]() -> QAction* {
        program.shell().statusItem().rebuildEntries();
        for (QAction* action : program.shell().statusItem().menu()->actions()) {
            if (action->text().remove(QLatin1Char('&')) == L(QStringLiteral("mac.menu.check_for_updates"))) {
                return action;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return updates.canCheckForUpdates.get(); }, 10s));
    ASSERT_NE(checkForUpdatesEntry(), nullptr);
    EXPECT_TRUE(checkForUpdatesEntry()->isEnabled());
    updates.canCheckForUpdates.set(false);
    EXPECT_FALSE(checkForUpdatesEntry()->isEnabled());
    updates.canCheckForUpdates.set(true);

    SettingsWindowController& settings = program.shell().settingsWindow();
    settings.requestedSection = SettingsSection::about;
    settings.show();
    ASSERT_TRUE(test::waitUntil([&] { return settings.isWindowVisible(); }, 10s));
    auto* view = settings.window()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr) << "the window shows the placeholder, not the composition's settings view";
    ASSERT_EQ(view->selectedSection(), SettingsSection::about);
    AboutPage* about = view->aboutPage();
    ASSERT_NE(about, nullptr);
    test::spin(500ms);

    // The support row "E-mail support" hands the mail link to the desktop.
    AboutRowButton* mail = about->supportRows().value(1);
    ASSERT_NE(mail, nullptr);
    mail->click();
    ASSERT_TRUE(test::waitUntil([] { return openedAddresses().contains(QStringLiteral("mailto:")); }, 10s))
        << "opened: " << openedAddresses().toStdString();
    EXPECT_EQ(about->refusalMessage(), nullptr);

    // A file address is refused, visibly, and never reaches the desktop.
    EXPECT_FALSE(about->linkOpener().open(QUrl(QStringLiteral("file:///etc/passwd"))));
    QMessageBox* refusal = about->refusalMessage();
    ASSERT_NE(refusal, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return refusal->isVisible(); }, 5s));
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("/etc/passwd"))) << refusal->text().toStdString();
    test::spin(300ms);
    EXPECT_FALSE(openedAddresses().contains(QStringLiteral("file:"))) << openedAddresses().toStdString();
    const QString addresses = openedAddresses();
    EXPECT_EQ(addresses.count(QLatin1Char('\n')), 1) << addresses.toStdString();
    view->selectSection(SettingsSection::about);
    test::spin(500ms);
    screenshot(settings.window(), QStringLiteral("composition-about-page"));
    screenshot(refusal, QStringLiteral("composition-about-link-refused"));
    // The composition's own openers, directly: the browser opener is https only.
    EXPECT_FALSE(program.root().urlOpener().open(QUrl(QStringLiteral("mailto:someone@example.com"))));
    EXPECT_FALSE(program.root().linkOpener().open(QUrl(QStringLiteral("file:///etc/passwd"))));
}

TEST_F(ProgramCompositionDesktopTest, TheOnboardingIsMadeWhenItsWindowFirstShowsAndAllIsGoneAtTheEnd) {
    auto program = std::make_unique<ProgramComposition>(ApplicationRuntimeMode::normal);
    ShellApplication& shell = program->shell();
    EXPECT_EQ(program->onboarding(), nullptr);
    EXPECT_EQ(shell.onboardingWindow().window(), nullptr);
    EXPECT_EQ(shell.settingsWindow().window(), nullptr);
    ASSERT_NE(program->rewritePanel(), nullptr);
    ASSERT_NE(program->voicePanels(), nullptr);

    // A fresh user: the launch guidance opens the onboarding window, whose flow makes the part.
    program->start();
    ASSERT_TRUE(test::waitUntil([&] { return shell.onboardingWindow().window() != nullptr; }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return shell.onboardingWindow().window()->isVisible(); }, 10s));
    EXPECT_NE(program->onboarding(), nullptr);
    // The welcome's entrance has played.
    test::spin(3000ms);
    screenshot(shell.onboardingWindow().window(), QStringLiteral("composition-onboarding-first-show"));

    QPointer<QWidget> onboardingWindow = shell.onboardingWindow().window();
    program.reset();
    test::spin(200ms);
    EXPECT_TRUE(onboardingWindow.isNull());
    // No window, panel or message of the program is left behind.
    std::vector<QString> left;
    for (QWidget* widget : topLevelWidgets()) {
        if (!ownWindowsBefore.contains(widget)) {
            left.push_back(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                           widget->objectName());
        }
    }
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front().toStdString();

    // A second composition can be made at once: the first one's root is gone.
    ProgramComposition again(ApplicationRuntimeMode::normal);
    EXPECT_EQ(&again.root().authSessionModel().sessionManager(), &again.root().sessionManager());
}

} // namespace
} // namespace quorvane
