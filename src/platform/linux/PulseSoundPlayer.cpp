#include "platform/linux/PulseSoundPlayer.h"

#include "platform/linux/PulseConnection.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>

namespace quorvane {

// The parts the loop thread touches, always with the loop's lock held.
struct PulseSoundPlayer::State {
    struct Playing {
        std::shared_ptr<const SoundClip> clip;
        pa_stream* stream = nullptr;
        qsizetype written = 0;
        State* owner = nullptr;
    };

    std::unique_ptr<PulseConnection> connection;
    // One stream per clip: a new play of the same clip replaces it.
    std::map<const SoundClip*, std::unique_ptr<Playing>> playing;
    // Where the loop thread reports that the last sound ended (the linger timer's thread).
    QPointer<QTimer> linger;

    static void onWritable(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* entry = static_cast<Playing*>(userdata);
        const QByteArray& samples = entry->clip->samples;
        const auto count = std::min<qsizetype>(qsizetype(bytes), samples.size() - entry->written);
        if (count > 0) {
            pa_stream_write(stream, samples.constData() + entry->written, std::size_t(count), nullptr, 0,
                            PA_SEEK_RELATIVE);
            entry->written += count;
        }
        if (entry->written == samples.size()) {
            // Everything is with the server: no more requests, and a note when it has played.
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_operation* drain = pa_stream_drain(stream, &State::onDrained, entry);
            if (drain) {
                pa_operation_unref(drain);
            } else {
                entry->owner->finish(entry);
            }
        }
    }

    static void onDrained(pa_stream*, int, void* userdata) {
        auto* entry = static_cast<Playing*>(userdata);
        entry->owner->finish(entry);
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED) {
            auto* entry = static_cast<Playing*>(userdata);
            entry->owner->finish(entry);
        }
    }

    static void close(Playing& entry) {
        pa_stream_set_write_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
        pa_stream_disconnect(entry.stream);
        pa_stream_unref(entry.stream);
        entry.stream = nullptr;
    }

    void finish(Playing* entry) {
        auto found = playing.find(entry->clip.get());
        if (found == playing.end() || found->second.get() != entry) {
            return;
        }
        close(*entry);
        playing.erase(found);
        if (playing.empty() && linger) {
            QMetaObject::invokeMethod(
                linger.data(),
                [timer = linger] {
                    if (timer) {
                        timer->start();
                    }
                },
                Qt::QueuedConnection);
        }
    }
};

PulseSoundPlayer::PulseSoundPlayer(std::chrono::milliseconds linger)
    : m_state(std::make_shared<State>()), m_linger(std::make_unique<QTimer>()) {
    m_linger->setSingleShot(true);
    m_linger->setInterval(linger);
    QObject::connect(m_linger.get(), &QTimer::timeout, m_linger.get(), [this] { disconnectIfIdle(); });
    m_state->linger = m_linger.get();
}

PulseSoundPlayer::~PulseSoundPlayer() {
    if (m_state->connection) {
        PulseConnection::Lock lock(*m_state->connection);
        for (auto& [clip, entry] : m_state->playing) {
            State::close(*entry);
        }
        m_state->playing.clear();
        m_state->linger = nullptr;
    }
    m_state->connection.reset();
    m_linger.reset();
}

bool PulseSoundPlayer::isConnected() const {
    return m_state->connection != nullptr;
}

void PulseSoundPlayer::disconnectIfIdle() {
    if (!m_state->connection) {
        return;
    }
    {
        PulseConnection::Lock lock(*m_state->connection);
        if (!m_state->playing.empty()) {
            return;
        }
    }
    // Unlocked: stopping the loop joins its thread.
    m_state->connection.reset();
}

void PulseSoundPlayer::play(const std::shared_ptr<const SoundClip>& clip, double volume) {
    if (!clip || clip->samples.isEmpty() || clip->sampleRate <= 0 || clip->channelCount <= 0 ||
        clip->channelCount > int(PA_CHANNELS_MAX)) {
        return;
    }
    m_linger->stop();
    if (!m_state->connection) {
        m_state->connection = std::make_unique<PulseConnection>(QStringLiteral("Quorvane sounds"));
    }
    PulseConnection& connection = *m_state->connection;
    PulseConnection::Lock lock(connection);
    if (!connection.connect()) {
        // No server now: nothing is heard, and the next play asks again.
        if (m_state->playing.empty()) {
            m_linger->start();
        }
        return;
    }
    if (auto earlier = m_state->playing.find(clip.get()); earlier != m_state->playing.end()) {
        State::close(*earlier->second);
        m_state->playing.erase(earlier);
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = std::uint32_t(clip->sampleRate);
    spec.channels = std::uint8_t(clip->channelCount);
    pa_stream* stream = pa_stream_new(connection.context(), "Quorvane cue", &spec, nullptr);
    if (!stream) {
        return;
    }
    auto entry = std::make_unique<State::Playing>();
    entry->clip = clip;
    entry->stream = stream;
    entry->owner = m_state.get();
    pa_stream_set_write_callback(stream, &State::onWritable, entry.get());
    pa_stream_set_state_callback(stream, &State::onStreamState, entry.get());

    pa_cvolume channelVolumes;
    pa_cvolume_set(&channelVolumes, spec.channels, pa_sw_volume_from_linear(std::clamp(volume, 0.0, 1.0)));
    // The whole cue in the server's buffer at once: it starts as soon as the sink takes it.
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(clip->samples.size());
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_NOFLAGS, &channelVolumes, nullptr) <
        0) {
        pa_stream_unref(stream);
        return;
    }
    m_state->playing.emplace(clip.get(), std::move(entry));
}

} // namespace quorvane
