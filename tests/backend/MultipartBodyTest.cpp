/*
 * Checks the multipart body that APIService builds for a speech-to-text upload, down to single
 * bytes. Each body test writes a small file into a temporary directory, puts its path into a
 * payload and hands that to the builder, which reads the file itself, so the directory must still
 * exist at that call. The boundary is an argument of the builder, which lets a test fix it and
 * know the whole result in advance. Boundaries made by makeBoundary are random in content, so only
 * their form and their difference are checked.
 */
#include "backend/APIService.h"
#include "core/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A failed open is only an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
// that returns a value. The QFile closes when it goes out of scope, so the bytes are written out
// before the caller uses the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

TEST(MultipartBodyTest, GoldenBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    APIService::SpeechToTextMultipartPayload payload;
    // The length 8 is needed because the data holds a zero byte: without it the array would end
    // after "RIFF". The CRLF at its end shows that the file's own line ends are kept.
    payload.audioFilePath = writeFile(dir, "take 1.WAV", QByteArray("RIFF\x00\x01\r\n", 8));
    payload.languageCode = QStringLiteral(" de ");
    // A model id of spaces only counts as none, so the expected body has no model_id part, while "
    // de " above is trimmed to "de".
    payload.modelId = QStringLiteral("  ");
    payload.reasoningEnabled = false;
    // Setting an empty string still produces an input_language part, with an empty value. Left
    // unset, as in the next test, the part is missing altogether.
    payload.processingAction.inputLanguage = QString();
    payload.processingAction.rewriteConfig = RewriteConfig{};

    // The comparison is exact, so the order of the parts, the key order inside the JSON and each
    // CRLF all count. The upper-case extension .WAV must still give audio/wav.
    const QByteArray expected = "--Boundary-GOLDEN\r\n"
                                "Content-Disposition: form-data; name=\"input_language\"\r\n"
                                "\r\n"
                                "\r\n"
                                "--Boundary-GOLDEN\r\n"
                                "Content-Disposition: form-data; name=\"language_code\"\r\n"
                                "\r\n"
                                "de\r\n"
                                "--Boundary-GOLDEN\r\n"
                                "Content-Disposition: form-data; name=\"processing_action\"\r\n"
                                "\r\n"
                                "{\"kind\":\"rewrite\",\"rewrite_config\":{\"length\":2,\"depth\":2,\"tone\":"
                                "2,\"emotion\":2,\"emoji\":0,"
                                "\"structured\":1}}\r\n"
                                "--Boundary-GOLDEN\r\n"
                                "Content-Disposition: form-data; name=\"reasoning_enabled\"\r\n"
                                "\r\n"
                                "false\r\n"
                                "--Boundary-GOLDEN\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"take 1.WAV\"\r\n"
                                "Content-Type: audio/wav\r\n"
                                "\r\n" +
                                QByteArray("RIFF\x00\x01\r\n", 8) +
                                "\r\n"
                                "--Boundary-GOLDEN--\r\n";
    EXPECT_EQ(APIService::makeSpeechToTextMultipartBody(payload, "Boundary-GOLDEN"), expected);
}

TEST(MultipartBodyTest, OptionalPartsAndFileNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* file;
        const char* contentType;
        const char* filenameHeader;
    };
    // A name without an extension falls back to audio/mp4. In the last row the quote and the line
    // break are dropped, so the rest stays inside the quoted file name instead of starting a
    // header line.
    const std::vector<Case> cases{
        {"speech.m4a", "audio/mp4", "filename=\"speech.m4a\""},
        {"noext", "audio/mp4", "filename=\"noext\""},
        {"a\"b\r\nX-Evil: 1.wav", "audio/wav", "filename=\"abX-Evil: 1.wav\""},
    };
    for (const auto& c : cases) {
        APIService::SpeechToTextMultipartPayload payload;
        payload.audioFilePath = writeFile(dir, QString::fromUtf8(c.file), "x");
        payload.modelId = QStringLiteral(" m1 ");
        const QByteArray body = APIService::makeSpeechToTextMultipartBody(payload, "B");
        EXPECT_TRUE(body.contains(QByteArray("Content-Type: ") + c.contentType + "\r\n")) << c.file;
        EXPECT_TRUE(body.contains(c.filenameHeader)) << c.file;
        EXPECT_FALSE(body.contains("input_language")) << c.file;
        EXPECT_FALSE(body.contains("language_code")) << c.file;
        EXPECT_FALSE(body.contains("reasoning_enabled")) << c.file;
        EXPECT_TRUE(body.contains("name=\"model_id\"\r\n\r\nm1\r\n")) << c.file;
        EXPECT_TRUE(body.endsWith("\r\n--B--\r\n")) << c.file;
        EXPECT_EQ(body.count("\r\nX-Evil"), 0) << c.file;
    }
}

TEST(MultipartBodyTest, MissingFileThrowsAndBoundariesDiffer) {
    APIService::SpeechToTextMultipartPayload payload;
    payload.audioFilePath = test::testHome() + "/does-not-exist.m4a";
    // An unreadable path must end in a FileError, not in a body with an empty file part.
    EXPECT_NE(
        errorAs<FileError>(test::thrownBy([&] { APIService::makeSpeechToTextMultipartBody(payload, "B"); })),
        nullptr);
    const QString first = APIService::makeBoundary();
    const QString second = APIService::makeBoundary();
    EXPECT_NE(first, second);
    // That is the nine characters of "Boundary-" and 36 more.
    EXPECT_EQ(first.size(), 45);
    EXPECT_TRUE(first.startsWith("Boundary-"));
    // Upper-casing everything and then restoring the prefix changes nothing only if the rest has
    // no lower-case letters: "Boundary-a1" would become "Boundary-A1" and fail.
    EXPECT_EQ(first, first.toUpper().replace("BOUNDARY-", "Boundary-"));
}

} // namespace
} // namespace quorvane
