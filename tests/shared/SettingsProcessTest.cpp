// Settings across processes: a restart, another process editing the file, the unit-test mode's
// suite at exit. Each child runs the settings probe with a HOME of the test's choosing.
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// An exitCode of -1 stands both for a child that ran out of time and for one that crashed, so a
// test that asserts 0 catches either. In both cases the caller still gets a usable struct and no
// exception.
struct ProbeRun {
    int exitCode = -1;
    QString output;
};

// Starts the probe, blocks until it ends and returns its exit code and trimmed standard output.
// HOME and the three XDG variables all point below the given home, because an inherited XDG
// variable would take precedence over HOME and lead the child to the real user's settings.
ProbeRun runProbe(const QString& home, const QStringList& args, bool unitTestMode = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // Removed before the optional insert, so that a child meant to run in the ordinary mode does
    // not inherit the unit-test mode from the environment of the test run.
    env.remove(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"));
    env.remove(QStringLiteral("XCTestBundlePath"));
    if (unitTestMode) {
        env.insert(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"), QStringLiteral("1"));
        env.insert(QStringLiteral("XCTestBundlePath"), QStringLiteral("/nonexistent/Tests.xctest"));
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QUORVANE_SETTINGS_PROBE), args);
    ProbeRun run;
    // After 30 seconds the child is killed, and the second wait lets it end before the QProcess is
    // destroyed. The run returned here still holds -1 and an empty output.
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // here.
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    return run;
}

// A file that cannot be opened, text that does not parse and a root that is not an object all give
// an empty object. A missing file therefore shows up in the callers as missing keys.
QJsonObject readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(SettingsProcesses, AValueSetComesBackAfterARestart) {
    // The three children below share this home and nothing else, so what the third one prints can
    // only have come from the disk.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProbeRun first = runProbe(home.path(), {QStringLiteral("print")});
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output,
              QStringLiteral("level=3 order=length,professionalism,tone,emotion,emoji,structured fresh=1"));

    const ProbeRun set = runProbe(home.path(), {QStringLiteral("set-level"), QStringLiteral("5")});
    ASSERT_EQ(set.exitCode, 0);
    // In the process that sets it, the order is still the short list of two. The next start puts
    // those two first and appends the missing names in their default order: length,
    // professionalism, emotion, structured.
    EXPECT_EQ(set.output, QStringLiteral("level=5 order=emoji,tone fresh=0"));

    // The stored list is taken through the normalisation again at the next start.
    const ProbeRun restarted = runProbe(home.path(), {QStringLiteral("print")});
    ASSERT_EQ(restarted.exitCode, 0);
    EXPECT_EQ(restarted.output,
              QStringLiteral("level=5 order=emoji,tone,length,professionalism,emotion,structured fresh=0"));
    // Reads the file itself as well, so the test also pins the suite's path and the stored key,
    // not just what the probe reports.
    const QString file = home.path() + QStringLiteral("/.config/Quorvane/") +
                         JsonFileDefaultsDatabase::standardSuiteName() + QStringLiteral(".json");
    EXPECT_EQ(readJsonFile(file).value("hapticFeedbackLevel").toInteger(), 5);
}

TEST(SettingsProcesses, AnotherProcessWritingABadValueIsNormalisedOnceWithoutAWriteLoop) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("outside.edit"));
    UserNotices notices;
    AppSettings settings(db, notices, false, QStringLiteral("com.quorvane.mac"));
    // Copied after AppSettings has been built, so that anything its construction stored stays in
    // the file that the child writes in full.
    QJsonObject edited = db->dictionaryRepresentation();
    // Four kinds of edit: a list with a duplicate and an unknown name, a level below the range, a
    // language code that reads as the value already held, and a key that is not one of the
    // settings under test.
    edited.insert("rewriteSliderOrder", QJsonArray({"structured", "bogus", "structured"}));
    edited.insert("hapticFeedbackLevel", -2);
    edited.insert("speech_inputLanguageCode", "EN");
    edited.insert("mac.globalHotKey", "kept");
    const QString path = JsonFileDefaultsDatabase::filePath(QStringLiteral("outside.edit"));

    // Attached before the child starts, so the signal for the outside edit is counted too.
    QSignalSpy changes(db.get(), &DefaultsDatabase::changed);
    const ProbeRun writer = runProbe(test::testHome(), {QStringLiteral("replace-file"), path,
                                                        QString::fromUtf8(QJsonDocument(edited).toJson())});
    ASSERT_EQ(writer.exitCode, 0);

    // The child has exited, but this process hears of the new file later, hence the polling. The
    // level -2 is raised to 1.
    ASSERT_TRUE(test::waitUntil([&] { return settings.hapticFeedbackLevel.get() == 1; }));
    // The second "structured" and "bogus" are dropped, then the five missing names follow in
    // default order, giving six.
    EXPECT_EQ(settings.rewriteSliderOrder.get(),
              QStringList({"structured", "length", "professionalism", "tone", "emotion", "emoji"}));
    EXPECT_EQ(settings.speechInputLanguageCode.get(),
              QStringLiteral("auto")); // equal to before: not rewritten
    // Gives a further round of notifications and writes time to show itself. Without the wait, the
    // count below could be read before a loop had begun.
    test::spin(std::chrono::milliseconds(300));

    const QJsonObject onDisk = readJsonFile(path);
    EXPECT_EQ(onDisk.value("hapticFeedbackLevel").toInteger(), 1);
    EXPECT_EQ(onDisk.value("rewriteSliderOrder").toArray().size(), 6);
    // The setting reads "auto" while the file keeps "EN": a write-back happens when the normalised
    // value differs from the one held before, not whenever the stored text differs from it.
    EXPECT_EQ(onDisk.value("speech_inputLanguageCode").toString(), QStringLiteral("EN"));
    EXPECT_EQ(onDisk.value("mac.globalHotKey").toString(), QStringLiteral("kept"));
    // The outside edit, then one write-back for each of the two values that changed; nothing after.
    EXPECT_EQ(changes.count(), 3);
}

TEST(SettingsProcesses, AResetAndTheRememberedClearReachTheDisk) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("reset.disk"));
    // Each remembered key is given a value first, since otherwise its absence later would prove
    // nothing.
    for (const QString& key : AppSettings::rememberedRewriteConfigKeys()) {
        db->setInteger(1, key);
    }
    db->setString(QStringLiteral("x"), QStringLiteral("mac.settings.microphoneDeviceUID"));
    UserNotices notices;
    AppSettings settings(db, notices, false, QStringLiteral("com.quorvane.mac"));
    const QString path = JsonFileDefaultsDatabase::filePath(QStringLiteral("reset.disk"));

    // Turning the setting off also deletes the remembered keys. The file is read straight
    // afterwards with no turn of the event loop, so the write has to be finished when set returns.
    settings.rememberLastRewriteConfig.set(false);
    QJsonObject onDisk = readJsonFile(path);
    for (const QString& key : AppSettings::rememberedRewriteConfigKeys()) {
        EXPECT_FALSE(onDisk.contains(key)) << key.toStdString();
    }

    // Both get values other than their defaults, so that the false and the empty string found
    // later must come from the reset.
    settings.hasCompletedTutorial.set(true);
    settings.voiceInputResultText.set(QStringLiteral("text"));
    settings.removeAllStoredSettings();
    onDisk = readJsonFile(path);
    const QStringList keys = onDisk.keys();
    // Compares the whole key set, so an extra key fails as well as a missing one. The microphone
    // key survives the reset, and the two settings changed above are stored with default values
    // instead of being removed.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              QSet<QString>({"app_installation_marker", "mac.settings.microphoneDeviceUID",
                             "onboarding_hasCompletedTutorial", "voice_input_resultText",
                             "rewrite_rememberLastConfig"}));
    EXPECT_EQ(onDisk.value("onboarding_hasCompletedTutorial"), QJsonValue(false));
    EXPECT_EQ(onDisk.value("voice_input_resultText"), QJsonValue(""));
}

TEST(SettingsProcesses, TheUnitTestModeSuiteAndSecretsDoNotOutliveTheProcess) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The second run uses the same home. It must again report earlier=none, which would fail if
    // the first had left its data behind.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProbeRun probe = runProbe(home.path(), {QStringLiteral("unit-test-mode")}, true);
        ASSERT_EQ(probe.exitCode, 0);
        EXPECT_TRUE(probe.output.startsWith(QStringLiteral("mode=unit earlier=none stored=1 suite=")))
            << probe.output.toStdString();
        // Everything after "suite=" is the path of the file the child used. The child has ended by
        // now, so the checks below see what its exit left on disk.
        const QString suiteFile = probe.output.section(QStringLiteral("suite="), 1);
        EXPECT_TRUE(suiteFile.contains(QStringLiteral("/Quorvane.MacUnitTests."))) << suiteFile.toStdString();
        EXPECT_FALSE(QFile::exists(suiteFile));
        EXPECT_FALSE(QFile::exists(suiteFile + QStringLiteral(".lock")));
    }
    // Nothing was written to the standard suite.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.config/Quorvane/") +
                               JsonFileDefaultsDatabase::standardSuiteName() + QStringLiteral(".json")));
}

TEST(SettingsProcesses, TwoProcessesWritingAtOnceKeepEachOthersKeys) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    std::vector<std::unique_ptr<QProcess>> writers;
    // All three writers are started before the first wait, so they overlap on the same suite file.
    // Waiting inside this loop would run them one after another and test nothing.
    for (const char* prefix : {"a", "b", "c"}) {
        auto writer = std::make_unique<QProcess>();
        writer->setProcessEnvironment(env);
        writer->start(QStringLiteral(QUORVANE_SETTINGS_PROBE),
                      {QStringLiteral("write-keys"), QStringLiteral("shared.suite"),
                       QString::fromLatin1(prefix), QStringLiteral("40")});
        writers.push_back(std::move(writer));
    }
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(60000));
        EXPECT_EQ(writer->exitCode(), 0);
    }
    const QJsonObject onDisk =
        readJsonFile(home.path() + QStringLiteral("/.config/Quorvane/shared.suite.json"));
    // Three writers with 40 keys each make 120. A writer that saved an outdated copy of the file
    // would wipe out keys of the others and lower the count.
    EXPECT_EQ(onDisk.size(), 120);
    for (const char* prefix : {"a", "b", "c"}) {
        // Keys are numbered from 0, so 39 is the last one of each writer, and its value equals its
        // number.
        EXPECT_EQ(onDisk.value(QString::fromLatin1(prefix) + QStringLiteral("39")).toInteger(), 39) << prefix;
    }
}
