// The upload file must be a real AAC file that the backend's decoder accepts: these tests read it
// back with ffprobe and ffmpeg, independent programs, rather than with our own encoder library.
#include "ai/AacUploadFileWriter.h"

#include "ai/aacmodule/AacEncoderModule.h"
#include "core/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

// The program's encoder, as the composition root makes it: loaded by the first write of this
// test process.
const AacEncoderModuleLoader& programEncoder() {
    static const AacEncoderModuleLoader loader;
    return loader;
}

QByteArray sinePcm(qsizetype samples, double frequency = 440.0, double amplitude = 0.5) {
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const auto value = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / 16000.0)));
        pcm[i * 2] = static_cast<char>(value & 0xff);
        pcm[i * 2 + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    return pcm;
}

QString freshPath() {
    const QString folder = test::testHome() + QStringLiteral("/aac");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral(".m4a");
}

QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                   QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                   path});
    EXPECT_TRUE(ffprobe.waitForFinished(30000));
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// Decodes the file back to 16 kHz mono s16le with the ffmpeg program.
QByteArray decode(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(30000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return ffmpeg.readAllStandardOutput();
}

double rms(const QByteArray& pcm, qsizetype from, qsizetype to) {
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<unsigned char>(pcm[i * 2]) | (static_cast<unsigned char>(pcm[i * 2 + 1]) << 8)));
        sum += double(value) * value;
    }
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

struct LengthCase {
    const char* name;
    qsizetype samples;
};

class AacLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(AacLengthTest, ProbesAsMonoAacAt16kHzWithTheDurationOfItsSamples) {
    const auto& c = GetParam();
    const QString path = freshPath();
    bool created = false;
    AacUploadFileWriter::write(programEncoder().module(), path, sinePcm(c.samples), {}, &created);
    EXPECT_TRUE(created);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QJsonObject result = probe(path);
    const QJsonArray streams = result.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject stream = streams.at(0).toObject();
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(stream.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 1);
    EXPECT_TRUE(result.value(QStringLiteral("format"))
                    .toObject()
                    .value(QStringLiteral("format_name"))
                    .toString()
                    .contains(QStringLiteral("mp4")));
    const double expected = double(c.samples) / 16000.0;
    const double duration = stream.value(QStringLiteral("duration")).toString().toDouble();
    // The container's edit list hides the encoder's priming samples, so the playable length is
    // the recording's own, to the millisecond the movie header counts in (the priming alone is
    // 64 ms, a padded last frame up to 64 ms more).
    EXPECT_NEAR(duration, expected, 0.001 + 1e-9) << "samples " << c.samples;
}

INSTANTIATE_TEST_SUITE_P(Lengths, AacLengthTest,
                         ::testing::Values(LengthCase{"one_sample", 1}, LengthCase{"one_frame", 1024},
                                           LengthCase{"frame_and_one", 1025},
                                           // 8,194 bytes: four full frames and one sample.
                                           LengthCase{"four_frames_and_one", 4097},
                                           LengthCase{"three_seconds", 48000}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(AacUploadFileWriter, KeepsTheSoundOfTheRecording) {
    // A loud tone followed by silence: a wrong sample conversion (byte order, scale, sign) shows as
    // noise in the silence or a wrong level in the tone.
    QByteArray pcm = sinePcm(16000, 440.0, 0.5);
    pcm.append(QByteArray(16000 * 2, '\0'));
    const QString path = freshPath();
    AacUploadFileWriter::write(programEncoder().module(), path, pcm);

    const QByteArray decoded = decode(path);
    ASSERT_GE(decoded.size(), 31000 * 2);
    const double tone = rms(decoded, 2000, 14000);
    EXPECT_NEAR(tone, 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(rms(decoded, 20000, 30000), 0.01);
}

TEST(AacUploadFileWriter, EncodesAtTheUploadBitRate) {
    const QString path = freshPath();
    AacUploadFileWriter::write(programEncoder().module(), path, sinePcm(16000 * 20, 300.0, 0.3));
    const double seconds = 20.0;
    const double bitsPerSecond = QFileInfo(path).size() * 8.0 / seconds;
    // 32 kbit/s of audio plus a small container; a default-rate encoder (128 kbit/s) is far off.
    EXPECT_GT(bitsPerSecond, 20'000.0);
    EXPECT_LT(bitsPerSecond, 40'000.0);
}

TEST(AacUploadFileWriter, RefusesAudioWithoutWholeSamplesAndCreatesNothing) {
    for (const QByteArray& pcm : {QByteArray(), QByteArray(3, '\x01'), QByteArray(8193, '\x01')}) {
        const QString path = freshPath();
        bool created = true;
        auto error = test::thrownBy(
            [&] { AacUploadFileWriter::write(programEncoder().module(), path, pcm, {}, &created); });
        EXPECT_NE(errorAs<AudioEncodingError>(error), nullptr) << pcm.size();
        EXPECT_FALSE(created);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(AacUploadFileWriter, NeverWritesOverAnExistingFile) {
    const QString path = freshPath();
    createFileExclusively(path, "keep me");
    bool created = true;
    auto error = test::thrownBy(
        [&] { AacUploadFileWriter::write(programEncoder().module(), path, sinePcm(2048), {}, &created); });
    EXPECT_NE(errorAs<FileError>(error), nullptr);
    EXPECT_FALSE(created);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

TEST(AacUploadFileWriter, StopsBetweenFramesWhenCancelled) {
    const QString path = freshPath();
    int asked = 0;
    bool created = false;
    auto error = test::thrownBy([&] {
        AacUploadFileWriter::write(
            programEncoder().module(), path, sinePcm(1024 * 50), [&] { return ++asked > 3; }, &created);
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_TRUE(created);
    // Asked once before starting and once per frame until the answer changed: the writer did not
    // go on encoding the other 47 frames.
    EXPECT_EQ(asked, 4);
}

// The libraries this process has mapped, by file name.
QStringList mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.contains(".so")) {
            names.append(QString::fromLocal8Bit(line.mid(slash + 1)));
        }
    }
    names.removeDuplicates();
    return names;
}

bool maps(const QStringList& libraries, const QString& prefix) {
    return std::any_of(libraries.begin(), libraries.end(),
                       [&](const QString& name) { return name.startsWith(prefix); });
}

// What a crash or a kill left: only upload files go, links among them as links (never what
// they point at), and nothing else in the folder.
TEST(AacUploadFileWriter, TheSweepTakesOnlyLeftUploadFiles) {
    const QString folder = test::testHome() + QStringLiteral("/sweep");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/speech-folder.m4a")));
    const QString outside = test::testHome() + QStringLiteral("/sweep-target.m4a");
    struct Entry {
        const char* name;
        bool swept;
    };
    const Entry files[] = {
        {"speech-0B6E7C1A-2D3F-4A5B-9C8D-7E6F5A4B3C2D.m4a", true},
        {"speech-.m4a", true},
        {".speech-hidden.m4a", false},
        {"speech-x.m4a.part", false},
        {"speech-x.wav", false},
        {"other.m4a", false},
        {"notes.txt", false},
    };
    for (const Entry& entry : files) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(entry.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("voice");
    }
    {
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("kept");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/speech-link.m4a")));
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/speech-dangling.m4a")));

    EXPECT_EQ(sweepLeftoverUploadFiles(folder), 4);
    for (const Entry& entry : files) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + QLatin1String(entry.name)), !entry.swept);
    }
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/speech-link.m4a")).isSymLink());
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/speech-dangling.m4a")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/speech-folder.m4a")).isDir());
    // A folder that is not there sweeps nothing.
    EXPECT_EQ(sweepLeftoverUploadFiles(folder + QStringLiteral("/missing")), 0);
}

TEST(AacEncoderModule, TheCodecLibrariesAreMappedOnlyOnceTheFirstFileIsWritten) {
    // Each test runs in a process of its own: nothing has written a file here yet.
    const QStringList before = mappedLibraries();
    EXPECT_FALSE(maps(before, QStringLiteral("libavcodec"))) << before.join(' ').toStdString();
    EXPECT_FALSE(maps(before, QStringLiteral("libavformat")));
    EXPECT_FALSE(maps(before, QLatin1String(AacEncoderModule::fileName)));

    AacUploadFileWriter::write(programEncoder().module(), freshPath(), sinePcm(4096));
    const QStringList after = mappedLibraries();
    EXPECT_TRUE(maps(after, QLatin1String(AacEncoderModule::fileName)));
    EXPECT_TRUE(maps(after, QStringLiteral("libavcodec")));
    EXPECT_TRUE(maps(after, QStringLiteral("libavformat")));
    EXPECT_TRUE(programEncoder().module().path().endsWith(QLatin1String(AacEncoderModule::fileName)));
}

// What a folder may hold instead of a working module.
struct BrokenModuleCase {
    const char* name;
    // Copied in under the module's name; null leaves the folder empty.
    const char* source;
    QByteArray text;
};

TEST(AacEncoderModule, WithoutAWorkingModuleTheWriteFailsClearlyAndMakesNoFile) {
    const BrokenModuleCase cases[] = {
        {"missing", nullptr, {}},
        {"not_a_library", nullptr, QByteArray("#!/bin/sh\necho not a module\n")},
        // A real shared library without our entry point.
        {"foreign_library", "/lib/x86_64-linux-gnu/libz.so.1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::testHome() + QStringLiteral("/modules-") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QLatin1Char('/') + QLatin1String(AacEncoderModule::fileName);
        if (c.source) {
            ASSERT_TRUE(QFile::copy(QLatin1String(c.source), target));
        } else if (!c.text.isEmpty()) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        const AacEncoderModule module({folder});
        EXPECT_EQ(module.functions(), nullptr);
        EXPECT_TRUE(module.path().isEmpty());
        EXPECT_TRUE(module.failure().contains(folder)) << module.failure().toStdString();

        const QString path = freshPath();
        bool created = true;
        auto error =
            test::thrownBy([&] { AacUploadFileWriter::write(module, path, sinePcm(2048), {}, &created); });
        const auto* encoding = errorAs<AudioEncodingError>(error);
        ASSERT_NE(encoding, nullptr);
        EXPECT_TRUE(encoding->detail().contains(QLatin1String(AacEncoderModule::fileName)))
            << encoding->detail().toStdString();
        // The user reads a plain sentence, not the loader's reason.
        EXPECT_FALSE(encoding->localizedDescription().contains(QLatin1String(AacEncoderModule::fileName)));
        EXPECT_FALSE(encoding->localizedDescription().isEmpty());
        EXPECT_FALSE(created);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(AacEncoderModule, TheFirstWorkingFolderWins) {
    const QString empty = test::testHome() + QStringLiteral("/modules-none");
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString built = QFileInfo(programEncoder().module().path()).path();
    ASSERT_FALSE(built.isEmpty()) << programEncoder().module().failure().toStdString();
    const AacEncoderModule module({empty, built});
    ASSERT_NE(module.functions(), nullptr) << module.failure().toStdString();
    EXPECT_EQ(module.path(), built + QLatin1Char('/') + QLatin1String(AacEncoderModule::fileName));
    const QString path = freshPath();
    AacUploadFileWriter::write(module, path, sinePcm(16000));
    EXPECT_EQ(probe(path).value(QStringLiteral("streams")).toArray().size(), 1);
}

} // namespace
} // namespace quorvane
