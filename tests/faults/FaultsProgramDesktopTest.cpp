// Faults injected one at a time into the real `quorvane` program, started as a separate process
// with a fresh profile on the desktop of scripts/with-test-services (Xvfb with openbox, the
// accessibility bus, a keyring) against the local backend on 8787: what the user sees (found over
// AT-SPI, and on screenshots), what is kept on disk and in the keyring, and that the work goes on.
#include "../voice/PulseTestPeer.h"
#include "StandInSecretService.h"
#include "TestKeyring.h"
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "platform/DefaultsDatabase.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/mount.h>
#include <unistd.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

// The backend's requests to `path` so far; with `token`, only those that carried it (other
// desktop runs may talk to the same backend).
int requestsTo(const QString& path, const QString& token = {}) {
    const QJsonArray requests = QJsonDocument::fromJson(test::ProgramUnderTest::backendRequests())
                                    .object()
                                    .value(QStringLiteral("requests"))
                                    .toArray();
    int count = 0;
    for (const QJsonValue& request : requests) {
        const QJsonObject object = request.toObject();
        if (!object.value(QStringLiteral("target")).toString().startsWith(path)) {
            continue;
        }
        bool carried = token.isEmpty();
        for (const QJsonValue& header : object.value(QStringLiteral("headers")).toArray()) {
            carried = carried || header.toArray().at(1).toString() == QStringLiteral("Bearer ") + token;
        }
        count += carried ? 1 : 0;
    }
    return count;
}

// The bearer token of the last request to `path` the backend received; empty when none had one.
QString lastBearerToken(const QString& path) {
    const QJsonArray requests = QJsonDocument::fromJson(test::ProgramUnderTest::backendRequests())
                                    .object()
                                    .value(QStringLiteral("requests"))
                                    .toArray();
    QString token;
    for (const QJsonValue& request : requests) {
        const QJsonObject object = request.toObject();
        if (!object.value(QStringLiteral("target")).toString().startsWith(path)) {
            continue;
        }
        for (const QJsonValue& header : object.value(QStringLiteral("headers")).toArray()) {
            const QString value = header.toArray().at(1).toString();
            if (value.startsWith(QStringLiteral("Bearer "))) {
                token = value.mid(7);
            }
        }
    }
    return token;
}

// The backend token as the session's keyring holds it now, read afresh (a store of our own
// would answer from what it read or wrote before).
std::optional<QByteArray> keyringToken() {
    SecurityCredentialStore store(std::make_shared<SecretServiceCredentialBackend>());
    return store.data(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
}

// Bytes that are no settings file at all.
QByteArray garbageSettings() {
    return QByteArray("\x89PNG\r\n\x1a\n\0\0 not settings at all", 30);
}

bool addBackendFailure(const QJsonObject& rule) {
    const QByteArray answer = test::ProgramUnderTest::backendExchange(
        "POST", "/__localbackend/failures", QJsonDocument(rule).toJson(QJsonDocument::Compact));
    return answer.startsWith("HTTP/1.1 204");
}

class FaultsProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        ASSERT_TRUE(program.startBackend()) << "port 8787 stayed taken";
    }

    void TearDown() override {
        if (HasFailure()) {
            screenshot(QStringLiteral("faults-failure"));
            program.report(std::cerr);
        }
        program.stopAll();
        if (!m_mounted.isEmpty()) {
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        }
        // The keyring is the session's: the tests after this one find it unlocked.
        if (test::TestKeyring::isLocked() == true) {
            EXPECT_TRUE(test::TestKeyring::unlock());
        }
    }

    static void screenshot(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    QString settingsFile() const {
        return program.path(QStringLiteral("config/Quorvane/") + DefaultsDatabase::standardSuiteName() +
                            QStringLiteral(".json"));
    }
    // The account the settings file names as signed in (written once the backend confirmed the
    // session); empty when none or when the file is not a readable settings file.
    QString signedInAccount() const {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
        return values.value(QStringLiteral("onboarding_isLoggedIn")).toBool()
                   ? values.value(StoredKeys::historyAccountID).toString()
                   : QString();
    }
    QString historyFolder() const { return program.path(QStringLiteral("data/Quorvane/GenerationHistory")); }
    // The onboarding's first page, as the user finds it.
    static QString welcome() {
        return LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta"));
    }

    // The history records on disk.
    std::vector<GenerationHistoryRecord> historyRecords() const {
        std::vector<GenerationHistoryRecord> records;
        QDirIterator it(historyFolder(), {QStringLiteral("*.json")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                records.push_back(GenerationHistoryRecord::decode(file.readAll()));
            }
        }
        return records;
    }

    // A small file system of its own over the history folder (CI runs as root).
    bool mountSmallFileSystem(const QString& folder) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0700") != 0) {
            return false;
        }
        m_mounted = folder;
        return true;
    }
    // That file system made read-only (MS_RDONLY) or writable again (0).
    static bool remount(const QString& folder, unsigned long readOnly) {
        return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | readOnly, "size=64k,mode=0700") == 0;
    }

    // Fills the file system under `folder` to its last byte.
    static bool fill(const QString& folder) {
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) {
            return false;
        }
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }

    // Mousepad with `text`, in front with its text view focused and its text read.
    std::int64_t openMousepad(const QString& text) {
        const std::int64_t pid =
            editors.open(program, QStringLiteral("notes.txt"), text, {.keyboardFocus = false});
        EXPECT_TRUE(test::waitUntil([&] { return editors.text(pid) == text; }, 10s));
        return pid;
    }

    // Right Ctrl + K over the focused application, then Apply in the panel.
    void applyRewrite(const QString& screenshotName) {
        ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
        const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
        ASSERT_TRUE(apply) << "the panel did not show";
        screenshot(screenshotName);
        ASSERT_TRUE(test::clickAt(*apply));
    }

    // Started signed in: no window opens, the session is confirmed with the backend.
    void startReturningUser(const QString& token) {
        ASSERT_TRUE(program.makeReturningUser(token));
        program.start();
        ASSERT_TRUE(test::waitUntil([&] { return !signedInAccount().isEmpty(); }, 30s))
            << "the program never confirmed its session with the backend";
        test::spin(1500ms);
        ASSERT_EQ(program.process()->state(), QProcess::Running);
    }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
    QString m_mounted;
};

// --- a settings file that cannot be read -------------------------------------------------------

TEST_F(FaultsProgramDesktopTest, AnUnreadableSettingsFileIsResetWithoutSigningTheUserOut) {
    const QString token = QStringLiteral("faults-settings-token");
    ASSERT_TRUE(program.makeReturningUser(token));
    QFile good(settingsFile());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"garbage", garbageSettings()},
        {"truncated copy", goodBytes.left(goodBytes.size() / 2)},
        {"JSON array", QByteArray(R"(["onboarding_hasCompletedWelcome", true])")},
        {"empty file", QByteArray()},
    };
    const QString kept = settingsFile() + QStringLiteral(".unreadable");
    std::vector<QString> keptCopies;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        {
            QFile bad(settingsFile());
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
            bad.write(c.bytes);
        }
        // The backend may have been started anew meanwhile: it must know the token again.
        ASSERT_TRUE(test::ProgramUnderTest::addBackendToken(token));
        program.start();

        // Told once, with where the unreadable bytes went and what was kept (the sign-in: the
        // keyring gave the token back; no history yet); every earlier bad file is still there.
        const QString keptAs = i == 0 ? kept : kept + QLatin1Char('.') + QString::number(i + 1);
        keptCopies.push_back(keptAs);
        const QString notice =
            Localization::format(QStringLiteral("notice.settings_reset.sign_in_kept"), {keptAs});
        // Found by its exact text: a notice told twice would show as two paragraphs.
        const auto shown = program.waitFor(notice, 20s);
        EXPECT_TRUE(shown) << "no notice: " << notice.toStdString();
        screenshot(QStringLiteral("faults-settings-reset-%1").arg(i));
        for (std::size_t k = 0; k <= i; ++k) {
            QFile copy(keptCopies[k]);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << keptCopies[k].toStdString();
            EXPECT_EQ(copy.readAll(), cases[k].bytes) << keptCopies[k].toStdString();
        }

        // Not a fresh install: the token stays and signs the program in with the backend, which
        // the settings, started anew from their defaults as a readable file, then record.
        EXPECT_TRUE(test::waitUntil([&] { return !signedInAccount().isEmpty(); }, 20s));
        EXPECT_EQ(keyringToken(), std::optional<QByteArray>(token.toUtf8()));
        // A returning user: not sent through the onboarding again.
        test::spin(2s);
        EXPECT_FALSE(program.finder().find(program.pid(), welcome())) << "the onboarding came back";
        test::ProgramUnderTest::stop(*program.process());
    }
}

TEST_F(FaultsProgramDesktopTest, AfterAResetOnlyANewUserIsSentThroughTheOnboarding) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool history;
        bool onboarding; // the welcome; else only the sign-in (the keyring holds no token here)
        const char* noticeKey;
    };
    const std::vector<Case> cases = {
        {"the readable part of the kept copy says so",
         R"({"app_installation_marker": "8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91", "mac.onboarding.tutorial.completed": true, "onboarding_hasComp)",
         false, false, "notice.settings_reset.nothing_kept"},
        {"records in the history", garbageSettings(), true, false, "notice.settings_reset.history_kept"},
        {"nothing says so", garbageSettings(), false, true, "notice.settings_reset.nothing_kept"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        program.forgetBackendToken();
        QDir(historyFolder()).removeRecursively();
        if (c.history) {
            GenerationHistoryRecord record;
            record.id = QUuid::createUuid();
            record.createdAt = record.updatedAt = QDateTime::currentSecsSinceEpoch() - 978307200.0;
            record.input = QStringLiteral("Earlier words.");
            record.accountID = QStringLiteral("local-user");
            record.status = GenerationHistoryRecord::Status::succeeded;
            record.result = QStringLiteral("Earlier result.");
            ASSERT_TRUE(QDir().mkpath(historyFolder()));
            QFile file(historyFolder() + QLatin1Char('/') + historyUuidText(record.id) +
                       QStringLiteral(".json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(record.encode());
        }
        ASSERT_TRUE(program.writeSettings({}));
        {
            QFile bad(settingsFile());
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
            bad.write(c.bytes);
        }
        for (const QString& copy : QDir(program.path(QStringLiteral("config/Quorvane")))
                                       .entryList({QStringLiteral("*.unreadable*")}, QDir::Files)) {
            QFile::remove(program.path(QStringLiteral("config/Quorvane/")) + copy);
        }
        program.start();
        const QString notice = Localization::format(QLatin1String(c.noticeKey),
                                                    {settingsFile() + QStringLiteral(".unreadable")});
        EXPECT_TRUE(program.waitFor(notice, 30s)) << "no notice: " << notice.toStdString();
        if (c.onboarding) {
            EXPECT_TRUE(program.waitFor(welcome(), 20s)) << "a new user was not welcomed";
        } else {
            EXPECT_TRUE(program.waitFor(L(QStringLiteral("mac.sign_in.button")), 20s))
                << "no sign-in offered";
            EXPECT_FALSE(program.finder().find(program.pid(), welcome()))
                << "sent through the onboarding again";
        }
        screenshot(QStringLiteral("faults-settings-returning-%1").arg(i));
        test::ProgramUnderTest::stop(*program.process());
    }
}

// --- a settings file that cannot be set aside ---------------------------------------------------

TEST_F(FaultsProgramDesktopTest, ASettingsFileThatCannotBeSetAsideIsLeftAloneAndKeepsTheSignIn) {
    struct Case {
        const char* name;
        bool readOnlyFolder; // else a directory stands where the file should be (it cannot be opened)
    };
    std::vector<Case> cases = {{"a directory in place of the file", false}};
    if (::geteuid() == 0) {
        // Root reads and moves whatever the permissions say; a read-only file system refuses root too.
        cases.push_back({"a read-only folder", true});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString token = QStringLiteral("faults-left-in-place-token-%1").arg(i);
        ASSERT_TRUE(program.makeReturningUser(token));
        const QString folder = program.path(QStringLiteral("config/Quorvane"));
        const QByteArray garbage = garbageSettings();
        if (c.readOnlyFolder) {
            ASSERT_TRUE(mountSmallFileSystem(folder)) << "mount failed: " << std::strerror(errno);
            QFile bad(settingsFile());
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write(garbage);
            bad.close();
            ASSERT_TRUE(remount(folder, MS_RDONLY)) << std::strerror(errno);
        } else {
            ASSERT_TRUE(QFile::remove(settingsFile()));
            ASSERT_TRUE(QDir().mkpath(settingsFile()));
        }
        ASSERT_TRUE(test::ProgramUnderTest::addBackendToken(token));
        program.start();

        // Told once that the settings of this run are not saved, and where the file is.
        const QString notice =
            Localization::format(QStringLiteral("notice.settings_left_in_place"), {settingsFile()});
        EXPECT_TRUE(program.waitFor(notice, 20s)) << "no notice: " << notice.toStdString();
        screenshot(QStringLiteral("faults-settings-left-%1").arg(i));

        // Not a fresh install: the sign-in stays and confirms the session; no onboarding.
        EXPECT_TRUE(
            test::waitUntil([&] { return requestsTo(QStringLiteral("/user/status"), token) > 0; }, 20s));
        test::spin(2s);
        EXPECT_EQ(keyringToken(), std::optional<QByteArray>(token.toUtf8()));
        EXPECT_FALSE(program.finder().find(program.pid(), welcome())) << "the onboarding came back";
        EXPECT_EQ(program.process()->state(), QProcess::Running);

        // The file is as it was, and nothing was written beside it.
        if (c.readOnlyFolder) {
            QFile bad(settingsFile());
            ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
            EXPECT_EQ(bad.readAll(), garbage);
        } else {
            EXPECT_TRUE(QFileInfo(settingsFile()).isDir());
        }
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.unreadable*")}, QDir::Files).isEmpty());
        test::ProgramUnderTest::stop(*program.process());
        if (c.readOnlyFolder) {
            ASSERT_EQ(::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH), 0);
            m_mounted.clear();
        } else {
            ASSERT_TRUE(QDir(settingsFile()).removeRecursively());
        }
    }
}

// --- a history folder that cannot take records ----------------------------------------------

// How the folder refuses: full to the last byte, or read-only; and the words the notice gives.
struct HistoryFault {
    const char* name;
    bool readOnly;
    const char* reasonKey;
};

void PrintTo(const HistoryFault& fault, std::ostream* out) {
    *out << fault.name;
}

class HistoryFaultTest : public FaultsProgramDesktopTest, public ::testing::WithParamInterface<HistoryFault> {
protected:
    // The small file system over the history folder as `readOnly` says (written to the brim
    // when writable: a full disk).
    bool inject() {
        const QString folder = historyFolder();
        if (GetParam().readOnly) {
            return remount(folder, MS_RDONLY);
        }
        return fill(folder);
    }
    bool lift() {
        const QString folder = historyFolder();
        if (GetParam().readOnly) {
            return remount(folder, 0);
        }
        return QFile::remove(folder + QStringLiteral("/filler"));
    }
    bool panelShows() {
        return program.finder().find(program.pid(), L(QStringLiteral("toolbar.tab.rewrite"))).has_value();
    }
};

TEST_P(HistoryFaultTest, RewritesGoOnWhileTheHistoryCannotBeSaved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    }
    const HistoryFault fault = GetParam();
    const QString shot = QStringLiteral("faults-history-%1").arg(QLatin1String(fault.name));
    ASSERT_TRUE(mountSmallFileSystem(historyFolder())) << "mount failed: " << std::strerror(errno);
    startReturningUser(QStringLiteral("faults-history-token"));
    ASSERT_TRUE(inject()) << std::strerror(errno);

    const QString sentence = QStringLiteral("Alpha beta gamma.");
    const std::int64_t mousepad = openMousepad(sentence);
    ASSERT_TRUE(editors.select(0, 6, 4)); // "beta"
    applyRewrite(shot + QStringLiteral("-panel"));
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(mousepad);
            return text.startsWith(QStringLiteral("Alpha Rewritten [")) &&
                   text.endsWith(QStringLiteral(": beta gamma."));
        },
        20s))
        << text.toStdString();
    const QString notice =
        Localization::format(QStringLiteral("notice.history_unsaved"), {L(QLatin1String(fault.reasonKey))});
    EXPECT_TRUE(program.waitFor(notice, 10s)) << "no notice: " << notice.toStdString();
    screenshot(shot + QStringLiteral("-notice"));
    EXPECT_TRUE(historyRecords().empty());
    EXPECT_EQ(editors.frontmostPid(), mousepad) << "the notice took the focus";

    // A second rewrite in the same run. The panel stays up after a rewrite, so the hot key first
    // puts it away (taken by the program: the editor never sees the Ctrl+K, which would delete
    // the selected word) and then brings it back.
    const QString before = editors.text(mousepad);
    const int gamma = static_cast<int>(before.indexOf(QStringLiteral("gamma")));
    ASSERT_GE(gamma, 0) << before.toStdString();
    ASSERT_TRUE(editors.select(0, gamma, 5));
    ASSERT_TRUE(panelShows());
    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    EXPECT_TRUE(test::waitUntil([&] { return !panelShows(); }, 10s)) << "the hot key left the panel up";
    test::spin(500ms);
    EXPECT_EQ(editors.text(mousepad), before) << "the editor took the hot key";
    applyRewrite(shot + QStringLiteral("-second-panel"));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(mousepad);
            return text.startsWith(before.left(gamma) + QStringLiteral("Rewritten [")) &&
                   text.endsWith(QStringLiteral(": gamma."));
        },
        20s))
        << text.toStdString();
    EXPECT_TRUE(historyRecords().empty());
    // Told once: a notice told twice shows as two paragraphs, and its exact text is gone.
    EXPECT_TRUE(program.finder().find(program.pid(), notice)) << "the notice was told again";
    screenshot(shot + QStringLiteral("-second"));

    // The folder takes records again (and the program starts again): rewrites are recorded
    // again, and the user is not told of a fault that is gone.
    test::ProgramUnderTest::stop(*program.process());
    ASSERT_TRUE(lift()) << std::strerror(errno);
    program.start();
    test::spin(3000ms);
    ASSERT_TRUE(editors.waitUntilInFront(mousepad, {.keyboardFocus = false}, 10s));
    ASSERT_TRUE(editors.select(0, 0, 5)); // "Alpha"
    applyRewrite(shot + QStringLiteral("-back-panel"));
    std::vector<GenerationHistoryRecord> records;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            records = historyRecords();
            return records.size() == 1 && records[0].status == GenerationHistoryRecord::Status::succeeded;
        },
        20s));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].input, QStringLiteral("Alpha"));
    EXPECT_FALSE(program.finder().find(program.pid(), notice));
    screenshot(shot + QStringLiteral("-back"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HistoryFaultTest,
    ::testing::Values(HistoryFault{"full", false, "notice.history_unsaved.disk_full"},
                      HistoryFault{"read-only", true, "notice.history_unsaved.read_only"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.readOnly ? "ReadOnly" : "Full"); });

// A dictation on a full disk: the transcript goes in, no record (nor its audio) is kept, and
// the user is told.
TEST_F(FaultsProgramDesktopTest, DictationGoesOnWhileTheHistoryCannotBeSaved) {
    QUORVANE_SKIP_WITHOUT(.soundServer = true);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    }
    ASSERT_TRUE(mountSmallFileSystem(historyFolder())) << "mount failed: " << std::strerror(errno);
    startReturningUser(QStringLiteral("faults-dictation-token"));
    ASSERT_TRUE(fill(historyFolder()));

    const QString before = QStringLiteral("Notes: ");
    const std::int64_t mousepad = openMousepad(before);
    constexpr std::uint32_t end = 115;
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, end}));
    test::spin(300ms);
    ASSERT_TRUE(keys.tap(keycode::rightCtrl));
    ASSERT_TRUE(program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), 10s))
        << "the capsule did not come up recording";
    {
        auto player = test::PulseTestPeer::play(test::PulseTestPeer::makeSpeech(
            QStringLiteral("faults-dictation"), QStringLiteral("See you at nine.")));
        ASSERT_TRUE(test::waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20s));
    }
    test::spin(300ms);
    ASSERT_TRUE(keys.tap(keycode::rightCtrl));
    // The whole transcript, typed in as it streams: it has settled once two looks a second apart
    // agree.
    QString text;
    QString earlier;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            earlier = text;
            text = editors.text(mousepad);
            if (text.startsWith(before + QStringLiteral("Heard ")) &&
                text.contains(QStringLiteral(" audio frames (fnv1a64 ")) && text == earlier) {
                return true;
            }
            test::spin(1000ms);
            return false;
        },
        30s))
        << text.toStdString();
    const QString notice = Localization::format(QStringLiteral("notice.history_unsaved"),
                                                {L(QStringLiteral("notice.history_unsaved.disk_full"))});
    EXPECT_TRUE(program.waitFor(notice, 10s)) << "no notice: " << notice.toStdString();
    screenshot(QStringLiteral("faults-history-full-dictation"));
    EXPECT_TRUE(historyRecords().empty());
    EXPECT_TRUE(QDir(historyFolder()).entryList({QStringLiteral("*.pcm")}, QDir::Files).isEmpty());
    EXPECT_EQ(editors.frontmostPid(), mousepad) << "the notice took the focus";
}

// --- a credential the backend refuses ------------------------------------------------------------

TEST_F(FaultsProgramDesktopTest, ARefusedGenerationEndsTheSessionAndOffersTheSignIn) {
    const QString token = QStringLiteral("faults-refused-token");
    startReturningUser(token);
    ASSERT_TRUE(addBackendFailure(
        {{"path", "/api/generate"}, {"mode", "error_body"}, {"status", 401}, {"code", "UNAUTHORIZED"}}));

    const QString sentence = QStringLiteral("Keep these words.");
    const std::int64_t mousepad = openMousepad(sentence);
    ASSERT_TRUE(editors.select(0, 5, 5)); // "these"
    applyRewrite(QStringLiteral("faults-refused-panel"));

    // Signed out once, the sign-in offered, the token gone; nothing pasted over the selection.
    const QString signIn = L(QStringLiteral("mac.sign_in.button"));
    EXPECT_TRUE(program.waitFor(signIn, 20s)) << "no sign-in offered";
    test::spin(1500ms);
    screenshot(QStringLiteral("faults-refused-sign-in"));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/generate"), token), 1);
    EXPECT_FALSE(keyringToken().has_value());
    // The sign-in came forward; back in mousepad the user's words are as they were.
    test::x11::KeyObserver windowManager;
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            windowManager.activateWindowOfPid(mousepad);
            text = editors.text(mousepad);
            return !text.isEmpty();
        },
        10s));
    EXPECT_EQ(text, sentence);
    EXPECT_EQ(program.process()->state(), QProcess::Running);
}

// --- a keyring locked until the user unlocks it ---------------------------------------------------

class LockedKeyringTest : public FaultsProgramDesktopTest {
protected:
    void TearDown() override {
        // A prompt left open (its program gone) would keep the keyboard from the tests after this.
        test::x11::KeyObserver windowManager;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const std::int64_t prompt = test::TestKeyring::promptPid();
                if (prompt == 0 || !windowManager.activateWindowOfPid(prompt)) {
                    return true;
                }
                if (windowManager.focusedWindowOfPid(prompt) != 0) {
                    keys.tap(keycode::escape);
                }
                test::spin(300ms);
                return false;
            },
            10s))
            << "the keyring's prompt stayed open";
        FaultsProgramDesktopTest::TearDown();
    }

    // The program of a signed-in user, started again with the keyring locked: the keyring's own
    // prompt to unlock it comes up, in front. Its pid.
    std::int64_t restartWithLockedKeyring() {
        test::ProgramUnderTest::stop(*program.process());
        EXPECT_TRUE(test::TestKeyring::lock());
        program.start();
        std::int64_t prompt = 0;
        test::x11::KeyObserver windowManager;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                prompt = test::TestKeyring::promptPid();
                return prompt != 0 && windowManager.activateWindowOfPid(prompt) &&
                       windowManager.focusedWindowOfPid(prompt) != 0;
            },
            20s))
            << "the keyring showed no prompt";
        return prompt;
    }

    // The user types the keyring's password into its prompt, which has the focus.
    bool typePassword() {
        QStringList steps;
        for (const QChar c : test::TestKeyring::password()) {
            steps.append(c == QLatin1Char('-') ? QStringLiteral("minus") : QString(c));
        }
        steps.append(QStringLiteral("Return"));
        return keys.steps(steps);
    }
};

TEST_F(LockedKeyringTest, AKeyringUnlockedLateKeepsTheSession) {
    struct Case {
        const char* name;
        bool throughPrompt; // else the prompt is dismissed and the keyring unlocked another way
    };
    const std::vector<Case> cases = {{"the password typed into the keyring's prompt", true},
                                     {"the prompt dismissed, the keyring unlocked later", false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString token = QStringLiteral("faults-locked-token-%1").arg(i);
        startReturningUser(token);
        ASSERT_NE(restartWithLockedKeyring(), 0);
        const int confirmations = requestsTo(QStringLiteral("/user/status"), token);
        if (!c.throughPrompt) {
            ASSERT_TRUE(keys.tap(keycode::escape));
        }
        // Longer than a bounded wait for the keyring would last: the user comes back late.
        test::spin(15s);
        screenshot(QStringLiteral("faults-keyring-locked-%1").arg(i));
        ASSERT_EQ(program.process()->state(), QProcess::Running);
        EXPECT_FALSE(program.finder().find(program.pid(), L(QStringLiteral("mac.sign_in.button"))))
            << "signed out while the keyring was locked";
        if (c.throughPrompt) {
            ASSERT_TRUE(typePassword());
        } else {
            ASSERT_TRUE(test::TestKeyring::unlock());
        }

        // The token comes back and confirms the session with the backend.
        EXPECT_TRUE(test::waitUntil(
            [&] { return requestsTo(QStringLiteral("/user/status"), token) > confirmations; }, 30s))
            << "the session was not confirmed once the keyring was unlocked";
        EXPECT_FALSE(signedInAccount().isEmpty());
        EXPECT_EQ(test::TestKeyring::isLocked(), false);
        EXPECT_EQ(keyringToken(), std::optional<QByteArray>(token.toUtf8()));
        test::ProgramUnderTest::stop(*program.process());
    }
}

TEST_F(LockedKeyringTest, QuittingDoesNotWaitForALockedKeyring) {
    startReturningUser(QStringLiteral("faults-locked-quit-token"));
    ASSERT_NE(restartWithLockedKeyring(), 0);
    test::spin(2s);
    // Stopped as the desktop's session end does: SIGTERM, and SIGKILL after a grace of 5 s.
    test::ProgramUnderTest::stop(*program.process());
    EXPECT_EQ(program.process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process()->exitCode(), 0);
}

// --- a keyring that cannot keep the sign-in ------------------------------------------------------

TEST_F(FaultsProgramDesktopTest, WithoutAUsableKeyringTheUserSignsInAndWorks) {
    using Answers = test::StandInSecretService::Answers;
    struct Case {
        const char* name;
        std::optional<Answers> standIn; // else nobody owns the name at all
        const char* reasonKey;
    };
    const std::vector<Case> cases = {
        {"no Secret Service", std::nullopt, "notice.keyring.no_service"},
        {"a Secret Service that never answers", Answers::never, "notice.keyring.timed_out"},
        {"a Secret Service that answers with errors", Answers::withErrors, "notice.keyring.refused"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString busName = QStringLiteral("org.quorvane.test.Secrets%1x%2").arg(::getpid()).arg(i);
        std::optional<test::StandInSecretService> keyring;
        if (c.standIn) {
            keyring.emplace(busName, *c.standIn);
            ASSERT_TRUE(keyring->isServing());
        }
        program.environment().insert(QStringLiteral("SECRET_SERVICE_BUS_NAME"), busName);
        ASSERT_TRUE(program.installBrowser(test::ProgramUnderTest::followingBrowser));
        ASSERT_TRUE(program.writeSettings({{"mac.onboarding.tutorial.completed", true}}));
        program.start();
        const QString signIn = L(QStringLiteral("mac.sign_in.button"));
        ASSERT_TRUE(program.waitFor(signIn, 30s));
        test::spin(2500ms);
        ASSERT_TRUE(program.click(signIn));

        // Signed in all the same, and told once that it will not last beyond this run, and why.
        const QString notice = Localization::format(QStringLiteral("notice.sign_in_not_remembered"),
                                                    {L(QLatin1String(c.reasonKey))});
        EXPECT_TRUE(program.waitFor(notice, 60s)) << program.browserLog().toStdString();
        screenshot(QStringLiteral("faults-keyring-sign-in-%1").arg(i));
        EXPECT_FALSE(program.finder().find(
            program.pid(), L(QStringLiteral("session.error.token_save_failed")) + QLatin1Char(' ') +
                               L(QStringLiteral("session.error.keyring_remedy"))));

        // The user can work: a rewrite goes through with the token kept in memory.
        const QString sentence = QStringLiteral("Keep me signed in.");
        const std::int64_t mousepad = openMousepad(sentence);
        ASSERT_TRUE(editors.select(0, 5, 2)); // "me"
        applyRewrite(QStringLiteral("faults-keyring-rewrite-%1").arg(i));
        QString text;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                text = editors.text(mousepad);
                return text.startsWith(QStringLiteral("Keep Rewritten [")) &&
                       text.endsWith(QStringLiteral(": me signed in."));
            },
            20s))
            << text.toStdString();

        // Never written anywhere in the clear: not in a file of the profile, not in the keyring.
        const QString token = lastBearerToken(QStringLiteral("/api/generate"));
        ASSERT_FALSE(token.isEmpty()) << "the rewrite carried no token";
        QDirIterator files(program.path(QString()), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(token.toUtf8())) << file.fileName().toStdString();
            }
        }
        EXPECT_NE(keyringToken(), std::optional<QByteArray>(token.toUtf8()));
        EXPECT_FALSE(program.output().contains("Something went wrong"));
        test::ProgramUnderTest::stop(*program.process());
        // Mousepad keeps one window per file: the next case opens its own.
        ::kill(static_cast<pid_t>(mousepad), SIGTERM);
        EXPECT_TRUE(test::waitUntil([&] { return !windows.isProcessRunning(mousepad); }, 10s));
    }
}

} // namespace
} // namespace quorvane
