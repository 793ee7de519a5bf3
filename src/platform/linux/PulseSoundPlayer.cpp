/*
 * Plays sound clips, each on its own PulseAudio stream, over a connection that exists only around
 * their use. A play starts its stream at once if the connection is ready, or else waits until the
 * loop thread reports it ready. The loop thread feeds each stream, drains it, removes it, and
 * starts the linger timer when nothing plays or waits. That timer closes the idle connection, and
 * a second one drops cues that waited too long. Both threads use the playing and waiting lists, so
 * these are touched under the loop lock.
 */
#include "platform/linux/PulseSoundPlayer.h"

#include "platform/linux/PulseConnection.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <vector>

namespace quorvane {

namespace {
using SteadyClock = std::chrono::steady_clock;
}

// The parts the loop thread touches, always with the loop's lock held.
struct PulseSoundPlayer::State {
    // Handed to the stream's callbacks as userdata. It is kept behind a unique_ptr so that its
    // address holds while the map changes, and it shares the clip so that the samples outlive the
    // caller's own reference.
    struct Playing {
        std::shared_ptr<const SoundClip> clip;
        pa_stream* stream = nullptr;
        // Bytes already given to the server, from 0 up to the size of the samples.
        qsizetype written = 0;
        State* owner = nullptr;
    };
    // A cue asked for while the connection is being made.
    struct Waiting {
        std::shared_ptr<const SoundClip> clip;
        double volume = 0;
        SteadyClock::time_point deadline;
    };

    // Null means no connection and no loop thread. The pointer itself is set and reset outside the
    // lock, because the lock is part of what it points to.
    std::unique_ptr<PulseConnection> connection;
    // One stream per clip: a new play of the same clip replaces it.
    std::map<const SoundClip*, std::unique_ptr<Playing>> playing;
    std::vector<Waiting> waiting;
    // Where the loop thread reports that the last sound ended (the linger timer's thread).
    QPointer<QTimer> linger;

    // Waiting cues count as activity, which keeps a connection that is still being made from being
    // closed under them.
    bool isIdle() const { return playing.empty() && waiting.empty(); }

    // From either thread: the linger starts on its own thread once nothing is left to play.
    void announceIfIdle() {
        if (!isIdle() || !linger) {
            return;
        }
        // A timer may be started only from its own thread. A new play may come before this start
        // does; disconnectIfIdle therefore checks for idleness again.
        QMetaObject::invokeMethod(
            linger.data(),
            [timer = linger] {
                if (timer) {
                    timer->start();
                }
            },
            Qt::QueuedConnection);
    }

    static void onWritable(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* entry = static_cast<Playing*>(userdata);
        const QByteArray& samples = entry->clip->samples;
        // The server says how much it can take, and the rest of the clip may be less. With 10000
        // bytes, 8000 written and 4096 asked for, 2000 go out and the clip is complete.
        const auto count = std::min<qsizetype>(qsizetype(bytes), samples.size() - entry->written);
        if (count > 0) {
            // With no free callback given, libpulse copies the bytes.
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
                // No drain means no later callback, so the sound ends here. This destroys `entry`,
                // which must not be touched afterwards.
                entry->owner->finish(entry);
            }
        }
    }

    // The success flag is not looked at: the stream is done with either way.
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

    // The write and state callbacks come off before the disconnect, whose own state change would
    // otherwise be reported to an entry that is about to go.
    static void close(Playing& entry) {
        pa_stream_set_write_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
        pa_stream_disconnect(entry.stream);
        pa_stream_unref(entry.stream);
        entry.stream = nullptr;
    }

    void finish(Playing* entry) {
        auto found = playing.find(entry->clip.get());
        // The entry is compared as well as the clip, since a replay puts a new entry under the
        // same key.
        if (found == playing.end() || found->second.get() != entry) {
            return;
        }
        close(*entry);
        // Destroys the entry, and has to come before the idle check, which would otherwise still
        // count it.
        playing.erase(found);
        announceIfIdle();
    }

    // Loop thread, once the connection is ready: the cues still in time play now.
    void playWaiting() {
        const SteadyClock::time_point now = SteadyClock::now();
        std::vector<Waiting> cues;
        // Emptied first, so that the idle check at the end sees only what really started.
        cues.swap(waiting);
        for (const Waiting& cue : cues) {
            // With a deadline of 500 ms, a connection ready after 480 ms plays the cue and one
            // ready after 520 ms drops it.
            if (now <= cue.deadline) {
                startStream(cue.clip, cue.volume);
            }
        }
        announceIfIdle();
    }

    // Loop thread, or the caller's when the server refused at once.
    void dropWaiting() {
        waiting.clear();
        announceIfIdle();
    }

    // Needs the loop lock and a ready context. On failure it returns silently with the earlier
    // stream of this clip already gone, which is why both callers check for idleness afterwards.
    void startStream(const std::shared_ptr<const SoundClip>& clip, double volume) {
        if (auto earlier = playing.find(clip.get()); earlier != playing.end()) {
            close(*earlier->second);
            playing.erase(earlier);
        }
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = std::uint32_t(clip->sampleRate);
        spec.channels = std::uint8_t(clip->channelCount);
        pa_stream* stream = pa_stream_new(connection->context(), "Quorvane cue", &spec, nullptr);
        if (!stream) {
            return;
        }
        auto entry = std::make_unique<Playing>();
        entry->clip = clip;
        entry->stream = stream;
        entry->owner = this;
        // Set before connecting, so that the first request for data and an early failure are both
        // seen.
        pa_stream_set_write_callback(stream, &State::onWritable, entry.get());
        pa_stream_set_state_callback(stream, &State::onStreamState, entry.get());

        pa_cvolume channelVolumes;
        // PulseAudio's volume scale is cubic: a linear 0.125 becomes half of the normal volume,
        // since 0.5 cubed is 0.125.
        pa_cvolume_set(&channelVolumes, spec.channels,
                       pa_sw_volume_from_linear(std::clamp(volume, 0.0, 1.0)));
        // The whole cue in the server's buffer at once: it starts as soon as the sink takes it.
        pa_buffer_attr buffer{};
        // All bits set leaves a value to the server. Only `tlength` is ours, in bytes: one second
        // of 48000 Hz stereo is 48000 × 2 × 2 = 192000.
        buffer.maxlength = std::uint32_t(-1);
        buffer.tlength = std::uint32_t(clip->samples.size());
        buffer.prebuf = std::uint32_t(-1);
        buffer.minreq = std::uint32_t(-1);
        buffer.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_NOFLAGS, &channelVolumes,
                                       nullptr) < 0) {
            // The entry is not in the map yet, so the stream is released here and the entry goes
            // with the return.
            pa_stream_unref(stream);
            return;
        }
        playing.emplace(clip.get(), std::move(entry));
    }
};

PulseSoundPlayer::PulseSoundPlayer(std::chrono::milliseconds linger, std::chrono::milliseconds cueDeadline)
    : m_state(std::make_shared<State>()), m_linger(std::make_unique<QTimer>()),
      m_deadline(std::make_unique<QTimer>()), m_cueDeadline(cueDeadline) {
    m_linger->setSingleShot(true);
    m_linger->setInterval(linger);
    // The timer is also the context object, so the handler runs on its thread and goes with it.
    QObject::connect(m_linger.get(), &QTimer::timeout, m_linger.get(), [this] { disconnectIfIdle(); });
    m_deadline->setSingleShot(true);
    QObject::connect(m_deadline.get(), &QTimer::timeout, m_deadline.get(), [this] { skipLateCues(); });
    m_state->linger = m_linger.get();
}

PulseSoundPlayer::~PulseSoundPlayer() {
    if (m_state->connection) {
        // Streams are closed while their context still exists. The block ends before the
        // connection is reset, since stopping the loop thread while holding its lock would wait
        // forever.
        PulseConnection::Lock lock(*m_state->connection);
        for (auto& [clip, entry] : m_state->playing) {
            State::close(*entry);
        }
        m_state->playing.clear();
        m_state->waiting.clear();
        m_state->linger = nullptr;
    }
    // The loop thread has to be gone before the timers it may post to are destroyed.
    m_state->connection.reset();
    m_deadline.reset();
    m_linger.reset();
}

// Also true while the connection is being made, and after it failed until the linger has run out.
bool PulseSoundPlayer::isConnected() const {
    return m_state->connection != nullptr;
}

void PulseSoundPlayer::disconnectIfIdle() {
    if (!m_state->connection) {
        return;
    }
    {
        PulseConnection::Lock lock(*m_state->connection);
        // Still true after unlocking: only `play` adds cues, and it runs on this timer's thread.
        if (!m_state->isIdle()) {
            return;
        }
    }
    // Unlocked: stopping the loop joins its thread.
    m_state->connection.reset();
}

// One timer serves all waiting cues: it drops those that are due and is then set for the earliest
// one left.
void PulseSoundPlayer::skipLateCues() {
    if (!m_state->connection) {
        return;
    }
    PulseConnection::Lock lock(*m_state->connection);
    auto& waiting = m_state->waiting;
    const SteadyClock::time_point now = SteadyClock::now();
    std::erase_if(waiting, [now](const State::Waiting& cue) { return cue.deadline <= now; });
    if (waiting.empty()) {
        // If something is still playing, the end of that sound starts the linger instead.
        if (m_state->playing.empty()) {
            // The connection still being made is given up with the linger.
            m_linger->start();
        }
        return;
    }
    const auto earliest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
                              return a.deadline < b.deadline;
                          })->deadline;
    // Rounded up, so that the timer does not fire before the deadline: 120.3 ms left becomes 121.
    m_deadline->start(
        std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(earliest - now)));
}

void PulseSoundPlayer::play(const std::shared_ptr<const SoundClip>& clip, double volume) {
    // An unusable clip is ignored without a word. The channel limit also keeps the count within
    // the byte of the sample spec.
    if (!clip || clip->samples.isEmpty() || clip->sampleRate <= 0 || clip->channelCount <= 0 ||
        clip->channelCount > int(PA_CHANNELS_MAX)) {
        return;
    }
    // From here on, each way out that leaves nothing playing or waiting has to start the linger
    // again, or the connection would stay open.
    m_linger->stop();
    if (!m_state->connection) {
        m_state->connection = std::make_unique<PulseConnection>(QStringLiteral("Quorvane sounds"));
        State* state = m_state.get();
        m_state->connection->onConnected = [state](pa_context*) { state->playWaiting(); };
        m_state->connection->onFailed = [state] { state->dropWaiting(); };
    }
    PulseConnection& connection = *m_state->connection;
    PulseConnection::Lock lock(connection);
    switch (connection.connectInBackground()) {
    case PulseConnection::Progress::ready:
        m_state->startStream(clip, volume);
        // Matters when the stream could not be started: nothing will end later to start the
        // linger.
        m_state->announceIfIdle();
        return;
    case PulseConnection::Progress::connecting: {
        auto& waiting = m_state->waiting;
        // The same clip asked for twice while connecting plays once, with the newer volume and
        // deadline.
        std::erase_if(waiting, [&clip](const State::Waiting& cue) { return cue.clip == clip; });
        waiting.push_back({clip, volume, SteadyClock::now() + m_cueDeadline});
        // A running timer is set for an earlier cue, which is due first; restarting it would let
        // that one wait too long.
        if (!m_deadline->isActive()) {
            m_deadline->start(m_cueDeadline);
        }
        return;
    }
    case PulseConnection::Progress::failed:
        // No server now: nothing is heard, and the next play asks again.
        if (m_state->isIdle()) {
            m_linger->start();
        }
        return;
    }
}

} // namespace quorvane
