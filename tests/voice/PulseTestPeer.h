#pragma once

// The test sound server's virtual microphone as a peer: modules loaded and unloaded with pactl,
// sounds made with sox and espeak-ng and played into the feed sink (what plays there is what
// the virtual microphone hears). Only under scripts/with-test-services.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quorvane::test {

class PulseTestPeer {
public:
    static QString micSource();
    static QString feedSink();

    // Runs a program to its end; its standard output, or none when it failed.
    static std::optional<QString> run(const QString& program, const QStringList& arguments);
    // "pactl load-module ..." -> the module index.
    static std::optional<int> loadModule(const QStringList& arguments);
    static bool unloadModule(int index);
    static bool setSourceMute(const QString& source, bool muted);

    // A WAV file in the test's HOME: a sine tone, or spoken text, at 48 kHz stereo 16-bit.
    static QString makeTone(const QString& name, double frequency, double seconds, double volume = 0.5);
    static QString makeSpeech(const QString& name, const QString& text);

    // Starts playing a file into the feed sink; the process ends when the sound did.
    static std::unique_ptr<QProcess> play(const QString& file);
};

} // namespace quorvane::test
