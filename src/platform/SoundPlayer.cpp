/*
 * Reads a WAVE file in one forward walk over its chunks. The format chunk sets the rate and
 * channel count, then the data chunk supplies the samples and ends the walk; other chunks are
 * stepped over. Sizes are checked before numbers are read, so a short or broken file gives no
 * clip.
 */
#include "platform/SoundPlayer.h"

#include <QtEndian>

namespace quorvane {

std::optional<SoundClip> decodeWave(const QByteArray& file) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<SoundClip> format;
    qsizetype at = 12;
    // Chunks in any order; each is padded to an even length.
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 length = qFromLittleEndian<quint32>(file.constData() + at + 4);
        const qsizetype body = at + 8;
        if (length > quint32(file.size() - body)) {
            return std::nullopt;
        }
        if (id == "fmt ") {
            if (length < 16) {
                return std::nullopt;
            }
            const auto tag = qFromLittleEndian<quint16>(file.constData() + body);
            const auto channels = qFromLittleEndian<quint16>(file.constData() + body + 2);
            const auto rate = qFromLittleEndian<quint32>(file.constData() + body + 4);
            const auto bits = qFromLittleEndian<quint16>(file.constData() + body + 14);
            // 1 is PCM; 0xFFFE (extensible) carries PCM of these sizes too.
            if ((tag != 1 && tag != 0xFFFE) || bits != 16 || channels < 1 || channels > 8 || rate < 1000 ||
                rate > 384000) {
                return std::nullopt;
            }
            format = SoundClip{int(rate), int(channels), {}};
        } else if (id == "data") {
            // The frame size below depends on the channel count, so samples that come before their
            // format are refused.
            if (!format) {
                return std::nullopt;
            }
            const qsizetype frameBytes = 2 * format->channelCount;
            // Drops an incomplete last frame: in stereo a frame is 4 bytes, so a length of 4410
            // keeps 4408.
            format->samples = file.mid(body, length - length % frameBytes);
            if (format->samples.isEmpty()) {
                return std::nullopt;
            }
            return format;
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace quorvane
