// The local backend checks what clients send from the raw bytes; these tests hold it to that,
// since every client test trusts its verdicts.
#include "MultipartForm.h"
#include "localbackend/LocalBackendFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::LocalBackendFixture;

// The prefix "HTTP/1.1 " is nine characters long, so the next three are the status: "HTTP/1.1 429
// ..." gives 429. An empty answer, or one that starts in any other way, gives 0, which matches
// none of the expected statuses.
int statusOf(const QByteArray& answer) {
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Cuts at the first blank line and skips its four bytes, so blank lines between stream events stay
// in the body. An answer whose head never ends gives an empty body.
QByteArray bodyOf(const QByteArray& answer) {
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

// Content-Length is counted from the body, so the framing is right for whatever body a test
// passes. extraHeaders goes in as it stands: each header in it must bring its own CRLF, or it
// would run into the Content-Length line.
QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class LocalBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on against
        // a backend that did not start or does not know the token.
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        ASSERT_TRUE(backend.addToken("good-token"));
    }
    // GoogleTest builds a new fixture object for each TEST_F, so every test here constructs its
    // own backend.
    LocalBackendFixture backend{0};
};

TEST_F(LocalBackendTest, MalformedRequestsGetAnErrorBody) {
    // These are written out by hand because post() can only produce a proper request line, CRLF
    // line ends and a correct length. The length "1x" must be refused as a whole, not read as 1.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"no version", "GET /api/models\r\n\r\n"},
        {"bad version", "GET /api/models HTTP/2.0\r\n\r\n"},
        {"relative target", "GET api/models HTTP/1.1\r\n\r\n"},
        {"header without colon", "GET /api/models HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
        {"bare LF", "GET /api/models HTTP/1.1\nHost: x\r\n\r\n"},
        {"bad length", "POST /api/generate HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"},
        {"chunked", "POST /api/generate HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
    };
    for (const auto& [name, request] : cases) {
        const QByteArray answer = backend.rawExchange(request);
        EXPECT_EQ(statusOf(answer), 400) << name;
        // If the body is not JSON, the chain falls through empty objects to an empty string, so
        // the comparison below fails with the case's name instead of crashing.
        const auto error = QJsonDocument::fromJson(bodyOf(answer)).object().value("error").toObject();
        EXPECT_EQ(error.value("code").toString(), "INVALID_REQUEST") << name;
    }
}

TEST_F(LocalBackendTest, GenerateChecksTokenAndBody) {
    const QByteArray auth = "Authorization: Bearer good-token\r\n";
    struct Case {
        const char* name;
        QByteArray headers;
        QByteArray body;
        int status;
        const char* code;
    };
    // Each row has one flaw. The first two carry a valid body, so their 401 can come only from the
    // token; the others carry the good token, so they get as far as the body checks. An unknown
    // model shares status 400 with the malformed bodies, which is why the code is compared too.
    const std::vector<Case> cases{
        {"no token", {}, R"({"type":"rewrite","text":"a"})", 401, "UNAUTHORIZED"},
        {"wrong token", "Authorization: Bearer nope\r\n", R"({"type":"rewrite","text":"a"})", 401,
         "UNAUTHORIZED"},
        {"not json", auth, "{", 400, "INVALID_REQUEST"},
        {"bad type", auth, R"({"type":"summarise","text":"a"})", 400, "INVALID_REQUEST"},
        {"text missing", auth, R"({"type":"rewrite"})", 400, "INVALID_REQUEST"},
        {"fraction slider", auth, R"({"type":"rewrite","text":"a","config":{"tone":1.5}})", 400,
         "INVALID_REQUEST"},
        {"translate without target", auth, R"({"type":"translate","text":"a"})", 400, "INVALID_REQUEST"},
        {"unknown model", auth, R"({"type":"rewrite","text":"a","model_id":"x"})", 400, "MODEL_UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        const QByteArray answer = backend.rawExchange(post("/api/generate", c.body, c.headers));
        EXPECT_EQ(statusOf(answer), c.status) << c.name;
        EXPECT_EQ(QJsonDocument::fromJson(bodyOf(answer))
                      .object()
                      .value("error")
                      .toObject()
                      .value("code")
                      .toString(),
                  c.code)
            << c.name;
    }
    // The same token and path with a valid body succeed, which shows that the refusals above come
    // from the flaw in each row.
    const QByteArray ok = backend.rawExchange(post(
        "/api/generate", R"({"type":"translate","text":"Guten Tag","target_language":"English"})", auth));
    EXPECT_EQ(statusOf(ok), 200);
    EXPECT_TRUE(ok.contains("X-Quorvane-Stream-Version: 2\r\n"));
    EXPECT_TRUE(ok.contains("data: {\"content\":\"Translated to English: \"}\n\n"));
    EXPECT_TRUE(ok.endsWith("data: [DONE]\n\n"));
}

TEST_F(LocalBackendTest, FailureModesShapeTheAnswer) {
    const QByteArray auth = "Authorization: Bearer good-token\r\n";
    const QByteArray body = R"({"type":"rewrite","text":"one two three four five six seven"})";

    // failNext arms a failure for one request to that path, so each arming must be followed by its
    // own post before the next. The flat shape puts the code at the top level instead of under
    // "error".
    ASSERT_TRUE(backend.failNext(
        "/api/generate", {.mode = "error_body", .status = 429, .code = "RATE_LIMITED", .shape = "flat"}));
    QByteArray answer = backend.rawExchange(post("/api/generate", body, auth));
    EXPECT_EQ(statusOf(answer), 429);
    EXPECT_EQ(bodyOf(answer), R"({"code":"RATE_LIMITED"})");

    ASSERT_TRUE(backend.failNext("/api/generate", {.mode = "cut_stream", .afterChunks = 1}));
    answer = backend.rawExchange(post("/api/generate", body, auth));
    // The closing [DONE] line starts with "data: " as well and would be counted here. A count of
    // one therefore leaves room for a single line, and the next check makes sure that line is not
    // [DONE].
    EXPECT_EQ(bodyOf(answer).count("data: "), 1);
    EXPECT_FALSE(answer.contains("[DONE]"));

    // Here the failure travels inside the stream as a chunk with a code, and the stream must not
    // then claim a regular end with [DONE].
    ASSERT_TRUE(backend.failNext("/api/generate",
                                 {.mode = "error_chunk", .code = "MODEL_UNAVAILABLE", .afterChunks = 2}));
    answer = backend.rawExchange(post("/api/generate", body, auth));
    EXPECT_TRUE(answer.contains(R"("code":"MODEL_UNAVAILABLE")"));
    EXPECT_FALSE(answer.contains("[DONE]"));

    // Each failure was used once: the next answer is whole again.
    answer = backend.rawExchange(post("/api/generate", body, auth));
    EXPECT_TRUE(answer.endsWith("data: [DONE]\n\n"));
    // An unknown mode is refused when it is armed, so a misspelt mode shows up at that call.
    EXPECT_FALSE(backend.fail("/api/generate", {.mode = "no_such_mode"}));
}

TEST_F(LocalBackendTest, ReceivedRequestsAreKeptInOrderWithoutControlCalls) {
    ASSERT_TRUE(backend.clearReceivedRequests());
    backend.rawExchange(
        "GET /user/status HTTP/1.1\r\nAuthorization: Bearer good-token\r\nX-Probe: 1\r\n\r\n");
    // The answers to both requests are ignored, and this one carries no token: a request is
    // recorded whatever the backend replies.
    backend.rawExchange(post("/user/profile", "{}"));
    const auto requests = backend.receivedRequests();
    // Exactly two entries means that the clearing call left none of its own. The assertion also
    // has to come before the indexing below.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/user/status");
    // Sent as X-Probe and found as x-probe: the case of a header name does not matter to the
    // lookup.
    EXPECT_EQ(requests[0].header("x-probe"), QByteArray("1"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{}");
}

TEST(MultipartFormTest, StrictParsing) {
    // The CRLF before each boundary line belongs to the delimiter, not to the data, so the first
    // part must come out as "value" with nothing after it. The second part holds control bytes,
    // which must pass through unchanged.
    const QByteArray good = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s.m4a\"\r\n"
                            "Content-Type: audio/mp4\r\n\r\n\x01\x02\r\n--B--\r\n";
    QString error;
    const auto parts = localbackend::parseMultipartForm(good, "B", &error);
    ASSERT_TRUE(parts) << error.toStdString();
    ASSERT_EQ(parts->size(), 2);
    EXPECT_EQ((*parts)[0].name, "a");
    EXPECT_EQ((*parts)[0].data, "value");
    EXPECT_EQ((*parts)[1].filename, QString("s.m4a"));
    EXPECT_EQ((*parts)[1].contentType, QByteArray("audio/mp4"));
    EXPECT_EQ((*parts)[1].data, QByteArray("\x01\x02"));

    // Each body breaks one rule of the form, and a single flaw is enough to refuse all of it. In
    // the last row that is one byte after an otherwise complete form.
    const std::vector<std::pair<const char*, QByteArray>> bad{
        {"no closing line", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n"},
        {"wrong boundary", "--C\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--C--\r\n"},
        {"unquoted name", "--B\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--B--\r\n"},
        {"no disposition", "--B\r\nContent-Type: text/plain\r\n\r\nv\r\n--B--\r\n"},
        {"bytes after end", "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--B--\r\nx"},
    };
    for (const auto& [name, body] : bad) {
        EXPECT_FALSE(localbackend::parseMultipartForm(body, "B", &error)) << name;
    }
    // The boundary is returned as the header gives it; the two dashes before it in the body are
    // added by the form's own syntax. Another content type gives no value rather than an empty
    // boundary.
    EXPECT_EQ(localbackend::multipartBoundary("multipart/form-data; boundary=Boundary-1"),
              QByteArray("Boundary-1"));
    EXPECT_EQ(localbackend::multipartBoundary("application/json"), std::nullopt);
}

} // namespace
} // namespace quorvane
