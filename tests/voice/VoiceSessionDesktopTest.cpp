// A whole voice session without windows against real peers: speech played into the test sound
// server's virtual microphone, the local backend's realtime speech endpoint, and mousepad as
// the focused application the transcript is pasted into. Needs scripts/with-test-services.
#include "../ai/AIServiceFixture.h"
#include "PulseTestPeer.h"
#include "localbackend/LocalBackendFixture.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "support/TestServices.h"
#include "support/composition/SharedCompositionRoot.h"
#include "support/voice/TestDesktopMicrophone.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/TextReplacementService.h"
#include "voice/SpeechRealtimeClientFactory.h"
#include "voice/VoiceInputAIProcessor.h"
#include "voice/VoiceInputSessionModel.h"
#include "voice/VoiceInputSoundFeedback.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;
using test::sharedCompositionRoot;

// Runs one dictation from microphone to pasted text and compares what each side saw of it. SetUp
// starts the accessibility client and points the realtime client at the local backend;
// startMousepad then puts an editor in front, and dictate plays a sound file while the model
// records and waits until processing has ended. The editor has to be up before dictate, because
// the transcript goes to whatever has the focus. Afterwards the tests hold the backend's account
// of the session against the history record and the editor's text, while the journal shows which
// requests the model made.
class VoiceSessionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp here, but the members are already built and TearDown still runs, so
        // TearDown has to cope with a model that never started and an empty process list.
        QUORVANE_SKIP_WITHOUT(.display = true, .soundServer = true);
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        // The same string as readToken returns below; the dictation test checks that the backend
        // saw the authorization.
        ASSERT_TRUE(backend.addToken(QStringLiteral("voice-token")));
        sharedCompositionRoot().accessibilityClient().start();

        SpeechRealtimeClientFactory::Options options;
        options.readToken = [] { return std::optional<QString>(QStringLiteral("voice-token")); };
        options.uploadEncoder = sharedCompositionRoot().uploadAudioEncoder();
        auto build = SpeechRealtimeClientFactory::builder(std::move(options));
        const QString baseURL = backend.baseUrl();
        // The wrapper overwrites only baseURL and passes the rest of the configuration on
        // unchanged. Both captures are copies, since build and baseURL are locals of SetUp and the
        // wrapper is called after it has returned.
        ai.service->setRealtimeClientBuilder(
            [build, baseURL](SpeechRealtimeClientConfiguration configuration) {
                configuration.baseURL = baseURL;
                return build(configuration);
            });
        // Both requests go into one list, so comparing it with a single "close" also proves that
        // no error was requested and that the close came once.
        QObject::connect(&model, &VoiceInputSessionModel::requestClose,
                         [this] { journal << QStringLiteral("close"); });
        QObject::connect(&model, &VoiceInputSessionModel::requestError, [this](std::exception_ptr error) {
            journal << QStringLiteral("error: ") + describeError(error);
        });
    }
    void TearDown() override {
        // Reset while the journal still exists: it is declared after the model and so destroyed
        // before it, and the connected lambdas write to it.
        model.reset();
        for (auto& process : processes) {
            // Killed rather than asked to quit, so an editor holding unsaved pasted text cannot
            // stay open with a question.
            process->kill();
            process->waitForFinished(3000);
        }
    }

    // Returns once the new editor is in front and focused, or after 15 s with a failed
    // expectation. The pointer is borrowed: processes owns the editor until the fixture is
    // destroyed. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QProcess* startMousepad(const QString& text) {
        const QString path = dir.filePath(QStringLiteral("dictation.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("mousepad"), {path});
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        QProcess* mousepad = processes.back().get();
        const std::int64_t pid = mousepad->processId();
        // Both conditions are needed: the window system and the accessibility client report
        // separately, and mousepadText reads through the second one.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto front = sharedCompositionRoot().windowSystem().frontmostApplication();
                const auto focused = sharedCompositionRoot().accessibilityClient().lastFocusedElement();
                return front && front->processIdentifier == pid && focused &&
                       focused->processIdentifier == pid;
            },
            15s));
        return mousepad;
    }
    // Gives an empty string when the focus is in another process or the read fails, so a caller
    // never compares text from a different application and can simply poll again.
    QString mousepadText(QProcess* mousepad) {
        const auto focused = sharedCompositionRoot().accessibilityClient().lastFocusedElement();
        if (!focused || focused->processIdentifier != mousepad->processId()) {
            return {};
        }
        const auto state =
            test::run(sharedCompositionRoot().accessibilityClient().readText(focused->object, 2s));
        return state ? state->text : QString();
    }
    // Records while `file` plays, then stops and waits for the processing.
    void dictate(const QString& file) {
        model.start();
        test::run(model.beginRecording());
        // Playing before the recording phase is reached would lose the start of the sound.
        ASSERT_EQ(model.phase.get(), VoiceInputSessionModel::Phase::recording);
        auto player = PulseTestPeer::play(file);
        ASSERT_TRUE(test::waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20s));
        // The player's exit only says that it has handed over its sound; the pause leaves time for
        // the tail to reach the recorder before stop.
        test::spin(200ms);
        auto processing = model.stop();
        // A value is expected even for the recording that gets refused. A failed ASSERT leaves
        // only dictate, and the calling test goes on to its own checks.
        ASSERT_TRUE(processing.has_value());
        test::run(processing->result());
    }

    // Declared first and so destroyed last, after everything that talks to it.
    test::LocalBackendFixture backend;
    test::AIServiceFixture ai;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
    test::TestDesktopMicrophone microphone;
    std::unique_ptr<VoiceInputRecorder> recorder =
        microphone.makeRecorder(QStringLiteral("voice_input"), &ai.analytics);
    VoiceInputAIProcessor processor{*ai.service, [] { return AIServiceGenerationOptions{}; }};
    PulseSoundPlayer soundPlayer;
    VoiceInputSoundFeedbackPlayer sounds{soundPlayer};
    // Two ways to paste: the first asks the clipboard service to respect the focus, the second
    // pastes without that condition.
    TextReplacementService replacement{
        [](QString text) {
            return sharedCompositionRoot().clipboardTransactionService().pasteIfFocusAllows(text);
        },
        [](QString text) { return sharedCompositionRoot().clipboardTransactionService().paste(text); }};
    // Has to stay below the objects it is built from, since members are initialised in the order
    // of their declaration.
    VoiceInputSessionModel model{VoiceInputSessionModel::Dependencies{
        .recorder = *recorder,
        .processor = processor,
        .sounds = sounds,
        .replacementService = replacement,
        .settings = ai.settings,
        .retryHistory = VoiceInputSessionModel::retryThrough(*ai.service),
        .contextCapture =
            VoiceInputSessionModel::captureThrough(sharedCompositionRoot().accessibilityTextService()),
        .clock = ai.clock,
    }};
    QStringList journal;
};

TEST_F(VoiceSessionDesktopTest, DictationIsPastedIntoMousepadAndTheRecordHoldsTheAudio) {
    for (VoiceInputCue cue : {VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel}) {
        EXPECT_TRUE(sounds.hasCue(cue));
    }
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("dictation"), QStringLiteral("Meet me at the station at nine tomorrow."));
    ASSERT_FALSE(speech.isEmpty());
    QProcess* mousepad = startMousepad(QStringLiteral("Notes: "));

    dictate(speech);
    EXPECT_EQ(journal, QStringList{QStringLiteral("close")});

    const QJsonArray sessions = backend.realtimeSessions();
    ASSERT_EQ(sessions.size(), 1);
    const QJsonObject session = sessions.last().toObject();
    EXPECT_EQ(session.value(QStringLiteral("stop_frames")).toInt(), 1);
    EXPECT_TRUE(session.value(QStringLiteral("authorization")).toBool());
    // The backend's own count serves as the reference for the record's text and the stored audio
    // below. The lower bound of 64000 bytes is two seconds at 32000 bytes each.
    const qint64 audioBytes = session.value(QStringLiteral("audio_bytes")).toInteger();
    // 16 kHz mono 16-bit for at least the spoken seconds.
    EXPECT_GT(audioBytes, 2 * 32000);
    EXPECT_EQ(session.value(QStringLiteral("processing_action"))
                  .toObject()
                  .value(QStringLiteral("kind"))
                  .toString(),
              QStringLiteral("rewrite"));

    const auto records = ai.history.records(ai.clock.now());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().status, GenerationHistoryRecord::Status::succeeded);
    EXPECT_TRUE(records.front().result.startsWith(QStringLiteral("Heard ") + QString::number(audioBytes) +
                                                  QStringLiteral(" bytes")))
        << records.front().result.toStdString();
    const QByteArray stored =
        ai.history.withLock([&](const QString&) { return ai.history.audioData(records.front().id); });
    EXPECT_EQ(stored.size(), audioBytes);
    // Polled, because the editor may show the paste a little after processing has finished.
    EXPECT_TRUE(test::waitUntil([&] { return mousepadText(mousepad).contains(records.front().result); }, 5s))
        << mousepadText(mousepad).toStdString();
}

TEST_F(VoiceSessionDesktopTest, ARefusedRecordingSendsNoStopFrameAndLeavesNoRecord) {
    const QString clip = PulseTestPeer::makeTone(QStringLiteral("click"), 700, 0.3);
    QProcess* mousepad = startMousepad(QStringLiteral("Untouched"));
    dictate(clip);
    EXPECT_EQ(journal, QStringList{QStringLiteral("close")});
    // The stop frame count is final only once the session has closed, so a zero read earlier would
    // prove nothing.
    EXPECT_TRUE(test::waitUntil([&] {
        const QJsonArray sessions = backend.realtimeSessions();
        return !sessions.isEmpty() && sessions.last().toObject().contains(QStringLiteral("close_code"));
    }));
    const QJsonObject session = backend.realtimeSessions().last().toObject();
    EXPECT_EQ(session.value(QStringLiteral("stop_frames")).toInt(), 0);
    EXPECT_TRUE(ai.history.records(ai.clock.now()).empty());
    EXPECT_EQ(mousepadText(mousepad), QStringLiteral("Untouched"));
}

} // namespace
} // namespace quorvane
