// Cost of the capture path per second of microphone audio. The goal is at most 1 % of one
// core, i.e. "audio_s_per_cpu_s" of at least 100 (a second of audio in 10 ms of CPU time).
//
//   BM_MeterAndConvert/<rate>/<channels>: the block handler's work (levels of channel 0 and the
//     conversion to 16 kHz mono 16-bit) on one second of float blocks of 1024 frames.
//   BM_PassThrough: a source that already delivers 16 kHz mono 16-bit.
//   BM_LiveCapture: the whole capture (sound server stream, 1024-frame blocks, metering,
//     conversion) from the test services' virtual microphone, one second of steady recording
//     per iteration, timed as this process's CPU time; skipped without the test services.
#include "platform/DefaultsDatabase.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "voice/Pcm16kConverter.h"
#include "voice/VoiceInputAudioCapture.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

std::vector<float> toneBlock(double rate, int channels, int frames, double& phase) {
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (int frame = 0; frame < frames; ++frame) {
        const float value = float(0.4 * std::sin(phase));
        phase += 2 * M_PI * 440 / rate;
        for (int channel = 0; channel < channels; ++channel) {
            samples[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)] = value;
        }
    }
    return samples;
}

void BM_MeterAndConvert(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int channels = int(state.range(1));
    const AudioInputFormat format{rate, std::uint32_t(channels), AudioSampleFormat::float32};
    Pcm16kConverter converter(format);
    if (!converter.isValid()) {
        state.SkipWithError("no converter");
        return;
    }
    double phase = 0;
    const std::vector<float> samples = toneBlock(rate, channels, 1024, phase);
    const int blocksPerSecond = int(std::ceil(rate / 1024));
    std::int64_t outputBytes = 0;
    for (auto _ : state) {
        for (int block = 0; block < blocksPerSecond; ++block) {
            AudioBlock audio{samples.data(), 1024, format};
            const AudioLevels levels = Pcm16kConverter::levels(audio);
            benchmark::DoNotOptimize(levels);
            auto converted = converter.convert(audio);
            outputBytes += converted ? converted->size() : 0;
        }
    }
    const double audioSeconds = double(state.iterations()) * blocksPerSecond * 1024 / rate;
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["output_bytes_per_audio_s"] = double(outputBytes) / audioSeconds;
}
BENCHMARK(BM_MeterAndConvert)
    ->Args({48000, 2})
    ->Args({44100, 1})
    ->Args({96000, 2})
    ->Unit(benchmark::kMicrosecond);

void BM_PassThrough(benchmark::State& state) {
    const AudioInputFormat format{16000, 1, AudioSampleFormat::int16};
    Pcm16kConverter converter(format);
    std::vector<std::int16_t> samples(1024, 1200);
    const int blocksPerSecond = 16;
    for (auto _ : state) {
        for (int block = 0; block < blocksPerSecond; ++block) {
            AudioBlock audio{samples.data(), 1024, format};
            benchmark::DoNotOptimize(Pcm16kConverter::levels(audio));
            benchmark::DoNotOptimize(converter.convert(audio));
        }
    }
    const double audioSeconds = double(state.iterations()) * blocksPerSecond * 1024 / 16000.0;
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PassThrough)->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Settings with nothing saved: the capture records the default input.
class EmptyDefaults final : public DefaultsDatabase {
public:
    QString suiteName() const override { return QStringLiteral("bench"); }
    QJsonValue object(const QString&) const override { return QJsonValue(QJsonValue::Undefined); }
    QJsonObject dictionaryRepresentation() const override { return {}; }
    void setObject(const QJsonValue&, const QString&) override {}
    void setObjects(const QJsonObject&) override {}
    void removeObject(const QString&) override {}
    void removeObjects(const QStringList&) override {}
    bool synchronize() override { return true; }
    void removePersistentDomain() override {}
};

void BM_LiveCapture(benchmark::State& state) {
    if (!qEnvironmentVariableIsSet("QUORVANE_TEST_SERVICES")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    PulseMicrophoneDevices devices;
    EmptyDefaults defaults;
    std::atomic<std::int64_t> blocks{0};
    std::atomic<std::int64_t> bytes{0};
    // Opening the stream is a one-off per recording; each iteration is one second of steady
    // recording.
    VoiceInputAudioCapture capture(std::make_unique<PulseAudioInput>(), devices, defaults);
    auto start = capture.start(
        [&](std::optional<QByteArray> samples, float, float) {
            blocks += 1;
            bytes += samples ? samples->size() : 0;
        },
        [](auto) {});
    while (blocks.load() < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    blocks = 0;
    bytes = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.SetIterationTime(processCpuSeconds() - before);
    }
    capture.stop();
    capture.drain();
    const double audioSeconds = double(state.iterations());
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["blocks_per_audio_s"] = double(blocks.load()) / audioSeconds;
    state.counters["output_bytes_per_audio_s"] = double(bytes.load()) / audioSeconds;
}
BENCHMARK(BM_LiveCapture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
