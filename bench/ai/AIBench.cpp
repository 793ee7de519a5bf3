/*
 * Times AacUploadFileWriter::write on a synthetic 16-bit tone; the signal and the encoder are made
 * before the timed loop, so their cost stays out of the result.
 */
#include "ai/AacUploadFileWriter.h"
#include "ai/aacmodule/AacEncoderModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

QByteArray speechLike(qsizetype samples) {
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const double t = double(i) / 16000.0;
        // The slow envelope swings between 0.2 and 1.0, so peaks stay within 9000 and fit 16 bits.
        const auto value =
            static_cast<int16_t>(9000.0 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(t * 7)));
        // Low byte first: 0x1234 is stored as 34 12.
        pcm[i * 2] = static_cast<char>(value & 0xff);
        pcm[i * 2 + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    return pcm;
}

// Seconds of 16 kHz mono audio encoded to AAC per iteration; the counter "audio_x" is how many
// times faster than real time the encoder runs.
void BM_EncodeUploadFile(benchmark::State& state) {
    const qsizetype seconds = state.range(0);
    const QByteArray pcm = speechLike(seconds * 16000);
    QTemporaryDir folder;
    const quorvane::AacEncoderModule encoder(quorvane::AacEncoderModule::defaultFolders());
    for (auto _ : state) {
        const QString path = folder.path() + QStringLiteral("/") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
        quorvane::AacUploadFileWriter::write(encoder, path, pcm);
        // Deleting is off the clock and keeps files from piling up over many iterations.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    // kIsRate divides by the measured time: 10 iterations of 60 s in 2 s give 300.
    state.counters["audio_x"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Counts PCM input, not the file written: 5 s is 160,000 bytes.
    state.SetBytesProcessed(state.iterations() * pcm.size());
}
BENCHMARK(BM_EncodeUploadFile)->Arg(5)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
