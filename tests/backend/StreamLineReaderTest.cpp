/*
 * Feeds byte streams to StreamLineReader and checks which "data:" payloads reach the callback and
 * how reading ends. readAll cuts a body into pieces and reports the payloads, the last result and
 * the pending flag, so one table can run the same body at several cuts. Other tests cover the
 * length cap and a throwing callback. The last compares feedUtf8 with payloadsByText, a text-based
 * model used as the reference.
 */
#include "backend/StreamLineReader.h"

#include <QList>
#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

struct Outcome {
    std::vector<QString> payloads;
    StreamLineReader::Result result = StreamLineReader::Result::needMore;
    bool pending = false;
};

// Feeds `body` in pieces of `step` bytes (0: all at once).
Outcome readAll(const QByteArray& body, qsizetype step = 0,
                qsizetype maxLine = StreamLineReader::defaultMaxLineBytes) {
    StreamLineReader reader(maxLine);
    Outcome outcome;
    const auto collect = [&](const QString& payload) { outcome.payloads.push_back(payload); };
    // An empty body gives size 0, but the loop condition is then false at once, so it cannot spin,
    // and the outcome keeps its default needMore.
    const qsizetype size = step == 0 ? body.size() : step;
    for (qsizetype at = 0; at < body.size(); at += size) {
        outcome.result =
            reader.feed(QByteArrayView(body).sliced(at, std::min(size, body.size() - at)), collect);
        if (outcome.result != StreamLineReader::Result::needMore) {
            break;
        }
    }
    outcome.pending = reader.hasPendingBytes();
    return outcome;
}

TEST(StreamLineReaderTest, LinesAndPayloads) {
    using R = StreamLineReader::Result;
    struct Case {
        const char* name;
        QByteArray body;
        std::vector<QString> payloads;
        R result;
        bool pending;
    };
    // The prefix is matched in lower case after leading blanks. The done mark counts when it is
    // the whole trimmed payload: "[DONE] x" is handed on as text.
    const std::vector<Case> cases{
        {"one line, no done", "data: {\"content\":\"a\"}\n\n", {"{\"content\":\"a\"}"}, R::needMore, false},
        {"crlf like lf",
         "data: {\"a\":1}\r\n\r\ndata:{\"b\":2}\r\n",
         {"{\"a\":1}", "{\"b\":2}"},
         R::needMore,
         false},
        {"done with spaces stops reading", "data:  [DONE]  \ndata: {\"late\":1}\n", {}, R::done, false},
        {"comments, other fields, blank lines, upper-case prefix",
         ": keep-alive\nevent: x\nid: 3\nretry: 10\n\nDATA: {}\nData: {}\ndata: {}\n",
         {"{}"},
         R::needMore,
         false},
        {"leading blanks before data", "   \tdata: {}\n", {"{}"}, R::needMore, false},
        {"empty payload is handed on", "data:\n", {""}, R::needMore, false},
        {"unterminated last line is not handed on", "data: {}\ndata: {\"x\":1}", {"{}"}, R::needMore, true},
        {"invalid utf-8 becomes replacement", "data: \xff\n", {QString(QChar(0xFFFD))}, R::needMore, false},
        {"tab after prefix", "data:\t{}\t\n", {"{}"}, R::needMore, false},
        {"done not first token", "data: [DONE] x\n", {"[DONE] x"}, R::needMore, false},
    };
    for (const auto& c : cases) {
        // One-byte pieces split the prefix, the "\r\n" pairs and the done mark; the outcome must
        // not depend on the cut.
        for (qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            const Outcome outcome = readAll(c.body, step);
            EXPECT_EQ(outcome.payloads, c.payloads) << c.name << " step " << step;
            EXPECT_EQ(outcome.result, c.result) << c.name << " step " << step;
            EXPECT_EQ(outcome.pending, c.pending) << c.name << " step " << step;
        }
    }
}

TEST(StreamLineReaderTest, OverLongLineIsRefusedWhetherOrNotItEnds) {
    // 7 + 100 + 1 = 108 bytes against a cap of 64. Fed in sevens without a newline, the total
    // passes the cap at the tenth piece (70), so the line is refused although its end has not
    // come.
    const QByteArray longLine = "data: \"" + QByteArray(100, 'x') + "\"";
    EXPECT_EQ(readAll(longLine + "\n", 0, 64).result, StreamLineReader::Result::lineTooLong);
    EXPECT_EQ(readAll(longLine, 7, 64).result, StreamLineReader::Result::lineTooLong);
    // A line at the cap passes.
    const QByteArray atCap = "data: " + QByteArray(58, 'y');
    // 6 + 58 = 64 bytes before the newline, so the newline does not count towards the cap.
    const Outcome ok = readAll(atCap + "\n", 5, 64);
    EXPECT_EQ(ok.result, StreamLineReader::Result::needMore);
    EXPECT_EQ(ok.payloads.size(), 1u);
}

TEST(StreamLineReaderTest, ExceptionFromTheCallbackStopsTheReader) {
    StreamLineReader reader;
    int calls = 0;
    const auto failing = [&](const QString&) {
        ++calls;
        throw std::runtime_error("bad chunk");
    };
    EXPECT_THROW(reader.feed("data: 1\ndata: 2\n", failing), std::runtime_error);
    EXPECT_EQ(calls, 1);
    // A reader whose callback threw must not ask for more. The count staying at 1 shows that
    // neither "data: 2" nor "data: 3" was handed on.
    EXPECT_NE(reader.feed("data: 3\n", failing), StreamLineReader::Result::needMore);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace quorvane

namespace quorvane {
namespace {

// The rules as first written: each line decoded, trimmed as text, the prefix cut, the payload
// trimmed of blanks. The reader tests and trims on bytes where it can; it must agree.
std::vector<QByteArray> payloadsByText(const QByteArray& body) {
    std::vector<QByteArray> payloads;
    // The empty piece after the last '\n' fails the prefix test. An unterminated last line would
    // be accepted here but held back by the reader, so bodies passed in must end with '\n'.
    for (const QByteArray& line : body.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith(QLatin1String("data:"))) {
            continue;
        }
        QString payload = text.mid(5);
        // Line-breaking characters are kept, unlike spaces, tabs and no-break spaces. For "data:
        // \x0B{}\x0C" the trimming of the whole line has already taken the form feed, then the
        // space goes and the vertical tab stops the loop, leaving "\x0B{}".
        const auto blank = [](QChar c) {
            return c.isSpace() && c != u'\r' && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85) &&
                   c != QChar(0x2028) && c != QChar(0x2029);
        };
        while (!payload.isEmpty() && blank(payload.front())) {
            payload.remove(0, 1);
        }
        while (!payload.isEmpty() && blank(payload.back())) {
            payload.chop(1);
        }
        payloads.push_back(payload.toUtf8());
    }
    return payloads;
}

TEST(StreamLineReaderTest, BytePayloadsAreTheTextPayloadsEncoded) {
    // Two literals are split before "data" because d and a are hex digits and would be read as
    // part of the escape. The NUL case gives its length, since a plain C string would end at the
    // NUL.
    const std::vector<std::pair<const char*, QByteArray>> lines{
        {"plain", "data: {\"content\":\"w\"}"},
        {"non-ASCII inside", "data: {\"content\":\"\xC3\xA9t\xC3\xA9 \xE2\x9C\x93\"}"},
        {"no-break space after the prefix", "data:\xC2\xA0{}"},
        {"no-break space at the end", "data: {}\xC2\xA0"},
        {"ideographic space at the end", "data: {}\xE3\x80\x80"},
        {"line separator at the start of the payload", "data:\xE2\x80\xA8{}"},
        {"vertical tab and form feed", "data: \x0B{}\x0C"},
        {"carriage return inside", "data: {\r}\r"},
        {"invalid UTF-8 inside", "data: {\"content\":\"\xFF\xFE\"}"},
        {"truncated sequence at the end", "data: {}\xE2\x9C"},
        {"leading no-break space before the prefix", "\xC2\xA0"
                                                     "data: {}"},
        {"byte order mark before the prefix", "\xEF\xBB\xBF"
                                              "data: {}"},
        {"only blanks", "data: \t "},
        {"NUL inside", QByteArray("data: {\0}", 10)},
    };
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        const QByteArray body = line + "\n";
        std::vector<QByteArray> payloads;
        StreamLineReader reader;
        reader.feedUtf8(body, [&](QByteArrayView payload) { payloads.push_back(payload.toByteArray()); });
        EXPECT_EQ(payloads, payloadsByText(body));
    }
}

} // namespace
} // namespace quorvane
