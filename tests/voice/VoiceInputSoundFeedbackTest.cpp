// The three cues are our own short WAV files, compiled in where the player looks for them, and
// they play through the sound server: recorded back from the test server's default sink
// (scripts/with-test-services), whole and at the cue level, by the player the program composes.
// A server that takes the connection and does not answer never holds up the caller, and a cue
// it answers too late for is skipped.
#include "voice/VoiceInputSoundFeedback.h"

#include "PulseTestPeer.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;

constexpr VoiceInputCue allCues[] = {VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel};

TEST(VoiceInputSoundFeedbackTest, EveryCueIsAShortCompiledInWave) {
    for (VoiceInputCue cue : allCues) {
        const QUrl url = VoiceInputSoundFeedbackPlayer::resourceURL(cue);
        SCOPED_TRACE(url.toString().toStdString());
        QFile file(QLatin1Char(':') + url.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        EXPECT_EQ(bytes.mid(8, 4), QByteArray("WAVE"));
        const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
        const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
        const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + 34);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        // Under half a second: a cue, not a tune.
        EXPECT_LT(double(bytes.size() - 44) / (rate * 2.0), 0.5);

        // The decoder agrees with the header, to the last sample.
        const auto clip = decodeWave(bytes);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->sampleRate, int(rate));
        EXPECT_EQ(clip->channelCount, 1);
        EXPECT_EQ(clip->samples.size(), qFromLittleEndian<quint32>(bytes.constData() + 40));
    }
}

// A minimal 16-bit PCM file: header, optional extra chunk, data.
QByteArray wave(quint16 tag, quint16 channels, quint16 bits, const QByteArray& data,
                const QByteArray& extra = {}) {
    auto u16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const quint32 rate = 44100;
    QByteArray format = u16(tag) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                        u16(quint16(channels * bits / 8)) + u16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + u32(quint32(format.size())) + format + extra + "data" +
                      u32(quint32(data.size())) + data;
    return "RIFF" + u32(quint32(body.size())) + body;
}

TEST(VoiceInputSoundFeedbackTest, WaveDecodingTakesPcmOnlyAndNeverReadsPastTheFile) {
    const QByteArray fourFrames(8, '\x11');
    // An odd-sized chunk before the data is padded to an even length.
    const QByteArray listChunk = QByteArray("LIST") + QByteArray("\x03\0\0\0", 4) + "abc" + '\0';
    struct Case {
        const char* name;
        QByteArray file;
        qsizetype samplesBytes; // -1: refused
    };
    const QByteArray good = wave(1, 1, 16, fourFrames);
    const Case cases[] = {
        {"mono_pcm", good, 8},
        {"stereo_pcm", wave(1, 2, 16, fourFrames), 8},
        {"chunk_before_data", wave(1, 1, 16, fourFrames, listChunk), 8},
        {"half_frame_dropped", wave(1, 2, 16, QByteArray(6, '\x11')), 4},
        {"eight_bit", wave(1, 1, 8, fourFrames), -1},
        {"float", wave(3, 1, 32, fourFrames), -1},
        {"no_channels", wave(1, 0, 16, fourFrames), -1},
        {"truncated_data", good.left(good.size() - 2), -1},
        {"no_riff", QByteArray("RIFX") + good.mid(4), -1},
        {"empty", QByteArray(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = decodeWave(c.file);
        if (c.samplesBytes < 0) {
            EXPECT_FALSE(clip);
        } else {
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->samples.size(), c.samplesBytes);
            EXPECT_EQ(clip->sampleRate, 44100);
        }
    }
}

// --- Through the sound server

constexpr int recordRate = 48000;

// Records the default sink's monitor (what a listener would hear) as mono 16-bit samples.
class SinkRecorder {
public:
    SinkRecorder() {
        const QString sink = qEnvironmentVariable("QUORVANE_TEST_SPEAKER_SINK");
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                         QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=%1").arg(recordRate), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=10")});
        m_started = m_process.waitForStarted(10000);
    }
    ~SinkRecorder() { stop(); }

    bool isRecording() const { return m_started && m_process.state() == QProcess::Running; }
    // Waits until the monitor delivers samples at all (an idle sink renders late).
    bool waitForSamples() {
        return test::waitUntil(
            [&] {
                m_samples += m_process.readAllStandardOutput();
                return m_samples.size() > recordRate / 5;
            },
            10s);
    }
    QByteArray stop() {
        if (m_process.state() == QProcess::Running) {
            m_samples += m_process.readAllStandardOutput();
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
        m_samples += m_process.readAllStandardOutput();
        return m_samples;
    }

private:
    QProcess m_process;
    QByteArray m_samples;
    bool m_started = false;
};

double sampleAt(const QByteArray& pcm, qsizetype i) {
    return double(qFromLittleEndian<qint16>(pcm.constData() + i * 2)) / 32768.0;
}

double rms(const QByteArray& pcm, qsizetype from, qsizetype to) {
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) {
        sum += sampleAt(pcm, i) * sampleAt(pcm, i);
    }
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Where the recording is louder than `threshold`, in 5 ms windows: first and last sample.
struct Heard {
    qsizetype first = -1;
    qsizetype last = -1;
    double seconds() const { return first < 0 ? 0.0 : double(last - first) / recordRate; }
};

Heard heardIn(const QByteArray& pcm, double threshold) {
    constexpr qsizetype window = recordRate / 200;
    Heard heard;
    const qsizetype count = pcm.size() / 2;
    for (qsizetype at = 0; at + window <= count; at += window) {
        if (rms(pcm, at, at + window) > threshold) {
            if (heard.first < 0) {
                heard.first = at;
            }
            heard.last = at + window;
        }
    }
    return heard;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.soundServer = true); }
};

TEST_F(SoundServerTest, EachCueIsHeardWholeAtTheCueLevel) {
    PulseSoundPlayer player;
    VoiceInputSoundFeedbackPlayer cues(player);
    for (VoiceInputCue cue : allCues) {
        SCOPED_TRACE(int(cue));
        const auto clip = cues.clip(cue);
        ASSERT_TRUE(clip);
        const double cueLevel =
            rms(clip->samples, 0, clip->samples.size() / 2) * VoiceInputSoundFeedbackPlayer::volume;
        ASSERT_GT(cueLevel, 0.01);

        SinkRecorder recorder;
        ASSERT_TRUE(recorder.isRecording());
        ASSERT_TRUE(recorder.waitForSamples());
        cues.play(cue);
        // The cue, then enough of the sink's quiet to be sure it ended.
        test::spin(1500ms);
        const QByteArray recorded = recorder.stop();

        const Heard heard = heardIn(recorded, cueLevel / 4);
        ASSERT_GE(heard.first, 0) << "nothing was heard of the cue";
        // The cue's own length (its fade-in and fade-out fall partly under the threshold).
        EXPECT_NEAR(heard.seconds(), clip->seconds(), 0.05);
        EXPECT_NEAR(rms(recorded, heard.first, heard.last), cueLevel, cueLevel * 0.35);
    }
}

std::size_t threadCount() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// An idle program keeps no audio thread: the connection comes with the first cue and goes
// once the last one ended and the linger passed.
TEST_F(SoundServerTest, TheServerConnectionLivesOnlyAroundTheCues) {
    PulseSoundPlayer player(300ms);
    VoiceInputSoundFeedbackPlayer cues(player);
    const std::size_t idleThreads = threadCount();
    EXPECT_FALSE(player.isConnected());

    cues.play(VoiceInputCue::start);
    EXPECT_TRUE(player.isConnected());
    EXPECT_EQ(threadCount(), idleThreads + 1);
    // A second cue before the linger ends keeps the same connection.
    test::spin(100ms);
    cues.play(VoiceInputCue::end);
    EXPECT_TRUE(player.isConnected());
    EXPECT_EQ(threadCount(), idleThreads + 1);

    EXPECT_TRUE(test::waitUntil([&] { return !player.isConnected(); }, 10s)) << "the connection stayed";
    EXPECT_EQ(threadCount(), idleThreads);

    // And it comes back for the next cue.
    cues.play(VoiceInputCue::cancel);
    EXPECT_TRUE(player.isConnected());
}

TEST_F(SoundServerTest, WithoutAServerACueIsSilentAndTheNextOneConnectsAgain) {
    PulseSoundPlayer player(200ms);
    VoiceInputSoundFeedbackPlayer cues(player);
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorvane-test/native");
    cues.play(VoiceInputCue::start);
    qputenv("PULSE_SERVER", server);
    EXPECT_TRUE(test::waitUntil([&] { return !player.isConnected(); }, 10s));

    SinkRecorder recorder;
    ASSERT_TRUE(recorder.waitForSamples());
    cues.play(VoiceInputCue::start);
    test::spin(1000ms);
    const auto clip = cues.clip(VoiceInputCue::start);
    const double cueLevel =
        rms(clip->samples, 0, clip->samples.size() / 2) * VoiceInputSoundFeedbackPlayer::volume;
    EXPECT_GE(heardIn(recorder.stop(), cueLevel / 4).first, 0);
}

// A sound server that takes every connection and answers nothing until released; from then on
// it relays the bytes between each client and the test server. A byte relay cannot carry the
// shared memory a local client would set up, so its clients are told to use none.
class HeldSoundServer {
public:
    HeldSoundServer() {
        m_clientConfig.setFileName(m_folder.filePath(QStringLiteral("client.conf")));
        m_ready = m_folder.isValid() && m_clientConfig.open(QIODevice::WriteOnly) &&
                  m_clientConfig.write("autospawn = no\nenable-shm = no\n") > 0 && m_clientConfig.flush();
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_ready = m_ready && m_server.listen(m_folder.filePath(QStringLiteral("native")));
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] { accept(); });
    }
    ~HeldSoundServer() { restoreEnvironment(); }

    bool isReady() const { return m_ready; }
    // The clients made from now on (libpulse reads both when a connection is made) come here.
    void becomeTheServer() {
        m_savedServer = qgetenv("PULSE_SERVER");
        m_savedConfig = qgetenv("PULSE_CLIENTCONFIG");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_server.fullServerName()));
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(m_clientConfig.fileName()));
        m_replaced = true;
    }
    void restoreEnvironment() {
        if (m_replaced) {
            qputenv("PULSE_SERVER", m_savedServer);
            qputenv("PULSE_CLIENTCONFIG", m_savedConfig);
            m_replaced = false;
        }
    }

    // Clients that came, and those of them that still wait for an answer (never hung up).
    int clientCount() const { return int(m_relays.size()); }
    int waitingClientCount() const {
        return int(std::count_if(m_relays.begin(), m_relays.end(), [](const auto& relay) {
            return relay->client->state() == QLocalSocket::ConnectedState;
        }));
    }

    // The real server answers from now on, beginning with what each client sent so far.
    bool release() {
        const QByteArray server = m_savedServer.startsWith("unix:") ? m_savedServer.mid(5) : m_savedServer;
        for (auto& relay : m_relays) {
            if (!connectUpstream(*relay, QFile::decodeName(server))) {
                return false;
            }
        }
        return true;
    }

private:
    struct Relay {
        QLocalSocket* client = nullptr;
        std::unique_ptr<QLocalSocket> upstream;
    };

    void accept() {
        while (QLocalSocket* client = m_server.nextPendingConnection()) {
            auto relay = std::make_unique<Relay>();
            relay->client = client;
            QObject::connect(client, &QLocalSocket::readyRead, client, [raw = relay.get()] {
                if (raw->upstream) {
                    raw->upstream->write(raw->client->readAll());
                }
            });
            m_relays.push_back(std::move(relay));
        }
    }

    static bool connectUpstream(Relay& relay, const QString& path) {
        relay.upstream = std::make_unique<QLocalSocket>();
        relay.upstream->connectToServer(path);
        if (!relay.upstream->waitForConnected(5000)) {
            return false;
        }
        QObject::connect(relay.upstream.get(), &QLocalSocket::readyRead, relay.client,
                         [raw = &relay] { raw->client->write(raw->upstream->readAll()); });
        relay.upstream->write(relay.client->readAll());
        return true;
    }

    QTemporaryDir m_folder;
    QFile m_clientConfig;
    QLocalServer m_server;
    std::vector<std::unique_ptr<Relay>> m_relays;
    QByteArray m_savedServer;
    QByteArray m_savedConfig;
    bool m_replaced = false;
    bool m_ready = false;
};

// A server that takes the connection and never answers: the cue returns at once (the server
// is still waiting for the client when play() is back, and the event loop goes on), the cue is
// dropped and the connection with its thread is given up after the linger.
TEST_F(SoundServerTest, AServerThatNeverAnswersHoldsNothingUp) {
    HeldSoundServer held;
    ASSERT_TRUE(held.isReady());
    PulseSoundPlayer player(200ms, 100ms);
    VoiceInputSoundFeedbackPlayer cues(player);
    const std::size_t idleThreads = threadCount();
    held.becomeTheServer();
    cues.play(VoiceInputCue::start);
    held.restoreEnvironment();
    ASSERT_TRUE(test::waitUntil([&] { return held.clientCount() == 1; }, 10s));
    EXPECT_EQ(held.waitingClientCount(), 1) << "play() waited until the client gave up";

    EXPECT_TRUE(test::waitUntil([&] { return !player.isConnected(); }, 10s)) << "the connection stayed";
    EXPECT_EQ(threadCount(), idleThreads);
    EXPECT_EQ(held.clientCount(), 1);
}

// A server that answers only after the cue's time has passed: the cue is skipped, not heard
// late, and the connection it made serves the next cue at once.
TEST_F(SoundServerTest, ACueTheServerAnswersTooLateForIsSkipped) {
    HeldSoundServer held;
    ASSERT_TRUE(held.isReady());
    PulseSoundPlayer player(10s, 100ms);
    VoiceInputSoundFeedbackPlayer cues(player);
    const auto clip = cues.clip(VoiceInputCue::start);
    ASSERT_TRUE(clip);
    const double cueLevel =
        rms(clip->samples, 0, clip->samples.size() / 2) * VoiceInputSoundFeedbackPlayer::volume;

    SinkRecorder recorder;
    ASSERT_TRUE(recorder.waitForSamples());
    held.becomeTheServer();
    cues.play(VoiceInputCue::start);
    held.restoreEnvironment();
    ASSERT_TRUE(test::waitUntil([&] { return held.clientCount() == 1; }, 10s));
    // Well past the cue's time, with the client still waiting for its answer.
    test::spin(600ms);
    ASSERT_EQ(held.waitingClientCount(), 1);
    ASSERT_TRUE(held.release());
    test::spin(1200ms);
    EXPECT_LT(heardIn(recorder.stop(), cueLevel / 4).first, 0) << "the late cue was played";

    SinkRecorder next;
    ASSERT_TRUE(next.waitForSamples());
    cues.play(VoiceInputCue::start);
    test::spin(1000ms);
    EXPECT_GE(heardIn(next.stop(), cueLevel / 4).first, 0) << "the connection made late does not play";
    EXPECT_EQ(held.clientCount(), 1);
}

} // namespace
} // namespace quorvane
