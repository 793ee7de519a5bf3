// The speech upload fallback in the real `quorvane` program: its codec libraries come with the
// encoder module when the fallback is taken, and the resampler with the recording, not at start. A returning
// user, signed in to the local backend on 8787 (scripts/with-test-services), dictates while the backend
// refuses the realtime upgrade; the recording goes up as an AAC file instead.
#include "../voice/PulseTestPeer.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;
namespace keycode = test::x11::keycode;

const QString token = QStringLiteral("upload-fallback-token");
const QStringList codecLibraries{QStringLiteral("libavcodec.so"), QStringLiteral("libavformat.so")};
// The recording's resampler and the utilities under it, loaded with the first recording.
const QStringList resamplerLibraries{QStringLiteral("libswresample.so"), QStringLiteral("libavutil.so")};

// The file names of the shared objects mapped into `pid`.
QStringList mappedLibraries(std::int64_t pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.contains(".so")) {
            names.append(QString::fromLocal8Bit(line.mid(slash + 1)));
        }
    }
    names.removeDuplicates();
    return names;
}

bool hasLibrary(const QStringList& libraries, const QString& prefix) {
    return std::any_of(libraries.begin(), libraries.end(),
                       [&](const QString& name) { return name.startsWith(prefix); });
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// ldd resolves the whole chain of NEEDED entries, so a codec library pulled in by another
// library counts too; the module itself, which must need them, keeps the check honest.
TEST(ProgramLinks, NothingTheProgramNeedsAtStartLinksTheCodecLibraries) {
    const QString program = QStringLiteral(QUORVANE_PROGRAM_PATH);
    const QString module = QStringLiteral(QUORVANE_AAC_MODULE_PATH);
    struct Case {
        QString file;
        bool linksCodecs;
    };
    for (const Case& c : {Case{program, false}, Case{module, true}}) {
        SCOPED_TRACE(c.file.toStdString());
        const QString needed = run(QStringLiteral("readelf"), {QStringLiteral("-d"), c.file});
        const QString resolved = run(QStringLiteral("ldd"), {c.file});
        ASSERT_FALSE(resolved.isEmpty());
        for (const QString& library : codecLibraries) {
            EXPECT_EQ(resolved.contains(library), c.linksCodecs) << library.toStdString();
            EXPECT_EQ(needed.contains(library), c.linksCodecs) << library.toStdString();
        }
    }
    const QString resolved = run(QStringLiteral("ldd"), {program});
    for (const QString& library : resamplerLibraries) {
        EXPECT_FALSE(resolved.contains(library)) << library.toStdString();
    }
}

class UploadFallbackProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .soundServer = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(program.startReturningUser(token));
        ownsBackend = true;
    }

    void TearDown() override {
        // The refusal is this test's alone, also while its backend is still going away.
        if (ownsBackend) {
            test::ProgramUnderTest::backendExchange("DELETE", "/__localbackend/failures");
        }
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/upload-fallback-failure.png"));
            program.report(std::cerr);
        }
    }

    // The uploads the backend received, as their multipart bodies.
    static QList<QByteArray> uploads() {
        const QJsonArray requests = QJsonDocument::fromJson(test::ProgramUnderTest::backendRequests())
                                        .object()
                                        .value("requests")
                                        .toArray();
        QList<QByteArray> bodies;
        for (const auto& entry : requests) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == QStringLiteral("POST") &&
                request.value("target").toString() == QStringLiteral("/api/speech-to-text")) {
                bodies.append(QByteArray::fromBase64(request.value("body_base64").toString().toLatin1()));
            }
        }
        return bodies;
    }

    test::ProgramUnderTest program;
    test::x11::XTestKeys keys;
    bool ownsBackend = false;
};

TEST_F(UploadFallbackProgramTest, ARefusedRealtimeSessionIsUploadedThroughTheModuleLoadedThen) {
    const QStringList atStart = mappedLibraries(program.pid());
    ASSERT_FALSE(atStart.isEmpty());
    for (const QString& library : codecLibraries + resamplerLibraries) {
        EXPECT_FALSE(hasLibrary(atStart, library)) << library.toStdString() << " mapped at start";
    }
    EXPECT_FALSE(hasLibrary(atStart, QStringLiteral("libquorvane-aac")));

    const QByteArray refused = test::ProgramUnderTest::backendExchange(
        "POST", "/__localbackend/failures",
        R"({"path":"/api/speech-to-text/realtime","mode":"refuse_upgrade","status":503})");
    ASSERT_TRUE(refused.startsWith("HTTP/1.1 204")) << refused.toStdString();

    // A lone Right Ctrl records; speech; a second one stops.
    ASSERT_TRUE(keys.tap(keycode::rightCtrl));
    ASSERT_TRUE(program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), 15s))
        << "the capsule did not come up recording";
    const QString speech = PulseTestPeer::makeSpeech(QStringLiteral("fallback"),
                                                     QStringLiteral("Please send the report on Friday."));
    ASSERT_FALSE(speech.isEmpty());
    auto player = PulseTestPeer::play(speech);
    ASSERT_TRUE(test::waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20s));
    test::spin(300ms);
    ASSERT_TRUE(keys.tap(keycode::rightCtrl));

    // Our program's upload: its encoder came in (the shared port may carry another program's).
    const std::int64_t pid = program.pid();
    ASSERT_TRUE(test::waitUntil(
        [pid] {
            return hasLibrary(mappedLibraries(pid), QStringLiteral("libquorvane-aac")) &&
                   !uploads().isEmpty();
        },
        45s))
        << "no upload came";
    const QByteArray body = uploads().constLast();
    // An MPEG-4 file: its first box is "ftyp".
    const qsizetype fileStart = body.indexOf("\r\n\r\n", body.indexOf("name=\"file\"")) + 4;
    EXPECT_EQ(body.mid(fileStart + 4, 4), QByteArray("ftyp"));

    const QStringList afterUpload = mappedLibraries(program.pid());
    EXPECT_TRUE(hasLibrary(afterUpload, QStringLiteral("libquorvane-aac")));
    for (const QString& library : codecLibraries) {
        EXPECT_TRUE(hasLibrary(afterUpload, library))
            << library.toStdString() << " not mapped after the upload";
    }
    test::spin(1s);
    EXPECT_TRUE(test::ProgramUnderTest::saveScreen(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/upload-fallback-after-upload.png")));
    EXPECT_EQ(program.process()->state(), QProcess::Running);
}

} // namespace
} // namespace quorvane
