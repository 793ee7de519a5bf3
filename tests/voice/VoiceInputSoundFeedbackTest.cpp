// The three cues are our own short WAV files, compiled in where the player looks for them.
// (Playing them needs a sound server: the whole-session desktop test loads the player.)
#include "voice/VoiceInputSoundFeedback.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(VoiceInputSoundFeedbackTest, EveryCueIsAShortCompiledInWave) {
    for (VoiceInputCue cue : {VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel}) {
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
    }
}

} // namespace
} // namespace quorvane
