/*
 * Steers the test sound server and makes its test sounds by running command-line tools as child
 * processes. The names of the virtual microphone and its feed sink come from environment
 * variables, read anew on each call, and no state is kept between calls. Server commands and sound
 * making go through run(), which blocks until the program ends, while play() returns with the
 * player still running. A test therefore makes a file first, then plays it into the feed sink and
 * listens at the microphone.
 */
#include "PulseTestPeer.h"

#include "support/TestSupport.h"

#include <QFile>

namespace quorvane::test {

QString PulseTestPeer::micSource() {
    return qEnvironmentVariable("QUORVANE_TEST_MIC_SOURCE");
}
QString PulseTestPeer::feedSink() {
    return qEnvironmentVariable("QUORVANE_TEST_FEED_SINK");
}

std::optional<QString> PulseTestPeer::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false both when the program could not start and when it is still running
    // after 30 seconds. A crash or a non-zero exit code also counts as failure.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<int> PulseTestPeer::loadModule(const QStringList& arguments) {
    const auto output = run(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + arguments);
    if (!output) {
        return std::nullopt;
    }
    bool ok = false;
    // pactl prints the index with a line break, so "17\n" is trimmed and becomes 17. Output that
    // is no number gives none, not index 0.
    const int index = output->trimmed().toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

bool PulseTestPeer::unloadModule(int index) {
    // Success is judged by the optional having a value, because a command that prints nothing
    // still returns an empty string.
    return run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(index)})
        .has_value();
}

bool PulseTestPeer::setSourceMute(const QString& source, bool muted) {
    return run(QStringLiteral("pactl"),
               {QStringLiteral("set-source-mute"), source, muted ? QStringLiteral("1") : QStringLiteral("0")})
        .has_value();
}

QString PulseTestPeer::makeTone(const QString& name, double frequency, double seconds, double volume) {
    const QString path = testHome() + QLatin1Char('/') + name + QStringLiteral(".wav");
    run(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
         QString::number(seconds), QStringLiteral("sine"), QString::number(frequency), QStringLiteral("vol"),
         QString::number(volume)});
    // The result of sox is not looked at; a missing file is what gives the empty path.
    return QFile::exists(path) ? path : QString();
}

// Works in two steps because espeak-ng picks its own sample format: the raw speech goes to a
// separate file, which sox then converts to 48 kHz stereo 16-bit.
QString PulseTestPeer::makeSpeech(const QString& name, const QString& text) {
    const QString spoken = testHome() + QLatin1Char('/') + name + QStringLiteral("-espeak.wav");
    const QString path = testHome() + QLatin1Char('/') + name + QStringLiteral(".wav");
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text});
    run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path});
    return QFile::exists(path) ? path : QString();
}

// The caller must keep the returned process until the sound has ended, since destroying a running
// QProcess kills it.
std::unique_ptr<QProcess> PulseTestPeer::play(const QString& file) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + feedSink(), file});
    process->waitForStarted(5000);
    return process;
}

} // namespace quorvane::test
