// The services against the local backend over loopback: streamed rewrites and translations,
// failures on purpose, the speech upload's bytes, the browser sign-in, the account endpoints and
// cancellation.
#include "backend/APIService.h"
#include "backend/AuthService.h"
#include "backend/BackendModel.h"
#include "backend/UserService.h"
#include "core/Localization.h"
#include "localbackend/LocalBackendFixture.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::LocalBackendFixture;

// Each test drives the real service classes over HTTP against its own local backend, then compares
// what the caller received with the requests the backend recorded. All three services share one
// client, and that client reads the token member through a pointer, so a test changes who is
// signed in by assigning or resetting token between calls.
class BackendServicesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The backend has to know the token
    // first, because the client sends it with authorized requests.
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        ASSERT_TRUE(backend.addToken("test-token"));
    }

    // The base address is copied into its callback, but the token is captured by pointer. The
    // pointed-to optional must therefore outlive the client, and a change to it is seen the next
    // time the callback runs.
    static NetworkClient::Options clientOptions(const QString& base, std::optional<QString>* token) {
        NetworkClient::Options o;
        o.baseURL = [base] { return base; };
        o.readToken = [token](const QString&) { return *token; };
        return o;
    }

    // Builds equal requests for equal text, so a test can call it again to work out the body it
    // expects. Settings other than the one set here keep their defaults, and the expected reply
    // text in the streaming test depends on them.
    static BackendGenerateRequest rewriteRequest(const QString& text) {
        BackendGenerateRequest request{"rewrite", text};
        RewriteConfig config;
        config.professionalismIndex = 3;
        request.config = BackendRewriteConfig::from(config);
        return request;
    }

    // Gives null when the exception is of another type, which the cancellation test relies on.
    // Callers keep the exception_ptr in a local variable while they use the result.
    const BackendAPIError* backendError(const std::exception_ptr& error) {
        return errorAs<BackendAPIError>(error);
    }

    LocalBackendFixture backend{40};
    // An empty optional means signed out: the request then goes out with no Authorization header.
    std::optional<QString> token = QStringLiteral("test-token");
    // Must stay declared after backend and token, since members are initialized in declaration
    // order and this one uses both. Destruction runs in reverse, so the client goes before the
    // things it refers to.
    NetworkClient client{clientOptions(backend.baseUrl(), &token)};
    APIService api{client};
    AuthService auth{client};
    UserService users{client};
};

TEST_F(BackendServicesTest, RewriteStreamsChunkByChunk) {
    QElapsedTimer clock;
    clock.start();
    QStringList pieces;
    // One time per piece, in milliseconds since the call began. If the first piece came at 50 ms,
    // the call may not end before 131 ms; a client that held the whole answer back would deliver
    // its first piece almost at the end and fail.
    std::vector<qint64> arrivals;
    test::run(
        api.generate(rewriteRequest("Please fix this sentence for me"), nullptr, [&](const QString& piece) {
            pieces << piece;
            arrivals.push_back(clock.elapsed());
        }));
    const qint64 ended = clock.elapsed();
    EXPECT_EQ(pieces.join(""), "Rewritten [length 2, depth 3, tone 2, emotion 2, emoji 0, structured 1]: "
                               "Please fix this sentence for me");
    // Fatal, because front() below needs at least one arrival. Three pieces also show that the
    // text was not delivered as one block.
    ASSERT_GE(pieces.size(), 3);
    // The first piece was in the caller's hands well before the answer ended.
    EXPECT_LT(arrivals.front() + 80, ended);

    const auto requests = backend.receivedRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].target, "/api/generate");
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer test-token"));
    EXPECT_EQ(requests[0].header("Accept"), QByteArray("text/event-stream"));
    // The comparison is byte for byte, so serializing the same request twice has to give the same
    // key order and spacing.
    EXPECT_EQ(requests[0].body, rewriteRequest("Please fix this sentence for me").toJson().serialize());
}

TEST_F(BackendServicesTest, TranslationStreamsAndReportsThinking) {
    BackendGenerateRequest request{"translate", "Guten Morgen"};
    request.targetLanguage = "English";
    request.modelId = "local-reasoning";
    request.reasoningEnabled = true;
    QStringList events;
    // Both callbacks write to one list, which makes their relative order visible.
    test::run(api.generate(
        request, [&] { events << "thinking"; }, [&](const QString& piece) { events << piece; }));
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.front(), "thinking");
    // Joining everything after the first entry also catches a repeated thinking report, as the
    // extra word would end up in the text.
    EXPECT_EQ(events.mid(1).join(""), "Translated to English: Guten Morgen");
}

TEST_F(BackendServicesTest, FailuresBecomeBackendErrorsWithTheirMessages) {
    // Pairs a failure the backend is told to produce with the error the caller must catch, the
    // text shown to the user and the number of pieces delivered before it.
    struct Case {
        const char* name;
        LocalBackendFixture::Failure failure;
        BackendAPIError expected;
        QString message;
        int piecesBefore;
    };
    // The last two cases expect the same error: a stream that ends early and one that cannot be
    // parsed both become a server error carrying the invalid-response description, while the user
    // reads the service-unavailable message.
    const std::vector<Case> cases{
        {"rate limited, nested body",
         {.mode = "error_body", .status = 429, .code = "RATE_LIMITED"},
         BackendAPIError::coded("RATE_LIMITED"),
         errorContractMessage("RATE_LIMITED"),
         0},
        {"401, flat body without code",
         {.mode = "error_body", .status = 401, .shape = "flat"},
         BackendAPIError::authenticationRequired(),
         L("backend.error.authentication_required"),
         0},
        {"403 html",
         {.mode = "error_body", .status = 403, .shape = "html"},
         BackendAPIError::permissionDenied(),
         L("backend.error.permission_denied"),
         0},
        {"error chunk mid-stream",
         {.mode = "error_chunk", .code = "MODEL_UNAVAILABLE", .afterChunks = 2},
         BackendAPIError::modelNotAvailable(),
         L("backend.error.model_not_available"),
         2},
        {"cut before done",
         {.mode = "cut_stream", .afterChunks = 1},
         BackendAPIError::serverError(NetworkError::invalidResponse().errorDescription()),
         errorContractMessage("SERVICE_UNAVAILABLE"),
         1},
        {"malformed chunk",
         {.mode = "malformed_chunk", .afterChunks = 1},
         BackendAPIError::serverError(NetworkError::invalidResponse().errorDescription()),
         errorContractMessage("SERVICE_UNAVAILABLE"),
         1},
    };
    for (const auto& c : cases) {
        // Armed again for each case, just before the one request it is meant for.
        ASSERT_TRUE(backend.failNext("/api/generate", c.failure)) << c.name;
        QStringList pieces;
        const auto error = test::thrownBy([&] {
            // The text has to be long enough to fill several chunks, or a failure set to come
            // after two of them would not fall in the middle of the stream.
            test::run(api.generate(rewriteRequest("one two three four five six seven eight"), nullptr,
                                   [&](const QString& piece) { pieces << piece; }));
        });
        const auto* failure = backendError(error);
        ASSERT_NE(failure, nullptr) << c.name << ": " << describeError(error).toStdString();
        EXPECT_EQ(*failure, c.expected) << c.name;
        EXPECT_EQ(failure->localizedDescription(), c.message) << c.name;
        // Without this, a lookup that gave an empty string on both sides would pass the comparison
        // above.
        EXPECT_FALSE(c.message.isEmpty()) << c.name;
        // Pieces already handed over are not taken back when the stream fails: two remain for the
        // error chunk, none when the status itself is an error.
        EXPECT_EQ(pieces.size(), c.piecesBefore) << c.name;
    }
}

TEST_F(BackendServicesTest, SlowFirstByteStillStreams) {
    ASSERT_TRUE(backend.failNext("/api/generate", {.mode = "slow_first_byte", .delayMs = 300}));
    QElapsedTimer clock;
    clock.start();
    QStringList pieces;
    test::run(api.generate(rewriteRequest("hi"), nullptr, [&](const QString& piece) { pieces << piece; }));
    // Proves the delay really took place; otherwise an ordinary fast answer would pass too.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_TRUE(pieces.join("").endsWith(": hi"));
}

TEST_F(BackendServicesTest, SpeechUploadSendsTheMultipartBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("speech-0001.m4a");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is explicit because the data begins with zero bytes: 4 + 8 + 2 + 2 = 16. The
    // literal is split after \x18 because the f that follows is a hex digit and would be read as
    // part of the escape. The line break and dashes inside the data resemble a multipart delimiter
    // and must arrive unchanged.
    file.write(QByteArray("\x00\x00\x00\x18"
                          "ftypM4A \r\n--",
                          16));
    // Closing flushes the buffered bytes, so the upload finds the complete file.
    file.close();

    APIService::SpeechToTextMultipartPayload payload;
    payload.audioFilePath = path;
    payload.processingAction.kind = VoiceInputProcessingAction::Kind::translate;
    payload.processingAction.translateLanguage = TranslateLanguage::language("german");
    payload.processingAction.inputLanguage = "en-US";
    QStringList pieces;
    test::run(api.speechToText(payload, [&](const QString& piece) { pieces << piece; }));
    // The backend reports what it received, so this checks the byte count, the media type and the
    // bare file name, without its directory, in one go.
    EXPECT_EQ(pieces.join(""), "Transcribed 16 bytes of audio/mp4 from speech-0001.m4a as translate to " +
                                   TranslateLanguage::language("german")->name);

    const auto requests = backend.receivedRequests();
    ASSERT_EQ(requests.size(), 1);
    const QByteArray contentType = requests[0].header("Content-Type").value_or("");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-"));
    // The boundary is chosen during the call, so it is read back from the header and used to
    // rebuild the expected body.
    const QString boundary = QString::fromLatin1(contentType.mid(contentType.indexOf('=') + 1));
    // The nine characters of "Boundary-" and 36 more.
    EXPECT_EQ(boundary.size(), 45);
    EXPECT_EQ(requests[0].body, APIService::makeSpeechToTextMultipartBody(payload, boundary));
    // The comparison above uses the production builder on both sides and would miss a mistake in
    // it; this literal pins the format of the first field independently.
    EXPECT_TRUE(requests[0].body.startsWith(
        "--" + boundary.toLatin1() +
        "\r\nContent-Disposition: form-data; name=\"input_language\"\r\n\r\nen-US\r\n"));

    // A missing file fails before anything is sent.
    backend.clearReceivedRequests();
    payload.audioFilePath = dir.filePath("gone.m4a");
    const auto error = test::thrownBy([&] { test::run(api.speechToText(payload, [](const QString&) {})); });
    ASSERT_NE(backendError(error), nullptr);
    EXPECT_EQ(backendError(error)->kind(), BackendAPIError::Kind::unknownError);
    EXPECT_TRUE(backend.receivedRequests().isEmpty());
}

TEST_F(BackendServicesTest, BrowserSignInStartAndExchange) {
    const auto start = test::run(auth.startAppleWebAuth("quorvane"));
    const QUrl page(start.authorizationUrl);
    EXPECT_EQ(page.host(), "127.0.0.1");
    EXPECT_EQ(page.port(), backend.port());
    EXPECT_GT(start.expiresAt, 0);

    // The page sends the browser back through the URL scheme.
    const QByteArray answer =
        backend.rawExchange("GET " + page.path(QUrl::FullyEncoded).toLatin1() + "?" +
                            page.query(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\n\r\n");
    // Checked first, because the lines below cut the Location value out of the raw answer: they
    // skip the ten characters of "Location: " and stop at the next line break.
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 302"));
    const qsizetype at = answer.indexOf("Location: ") + 10;
    const QUrl callback(QString::fromLatin1(answer.mid(at, answer.indexOf("\r\n", at) - at)));
    EXPECT_EQ(callback.scheme(), "quorvane");
    EXPECT_EQ(callback.host(), "auth");
    EXPECT_EQ(callback.path(), "/apple/callback");
    const QUrlQuery query(callback);
    EXPECT_EQ(query.queryItemValue("state"), start.state);

    const auto login = test::run(auth.exchangeAppleWebAuthCode(query.queryItemValue("code"), start.state));
    EXPECT_EQ(login.user.id, "local-user-1");
    EXPECT_FALSE(login.token.isEmpty());

    // Neither call carried the stored token.
    const auto requests = backend.receivedRequests();
    // The middle request is the page visit made by hand above, so only the first and last come
    // from the service.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, "/auth/apple/web/start?callback_scheme=quorvane");
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_FALSE(requests[2].header("Authorization"));
    // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order was
    // sent.
    EXPECT_EQ(QJsonDocument::fromJson(requests[2].body).object().keys(), (QStringList{"code", "state"}));

    // The new token works; the used code does not work twice.
    token = login.token;
    EXPECT_EQ(test::run(users.fetchUserStatus()).user.id, "local-user-1");
    const auto again = test::thrownBy(
        [&] { test::run(auth.exchangeAppleWebAuthCode(query.queryItemValue("code"), start.state)); });
    ASSERT_NE(backendError(again), nullptr);
    EXPECT_EQ(*backendError(again), BackendAPIError::authenticationRequired());
}

TEST_F(BackendServicesTest, StartPathEncodesTheScheme) {
    EXPECT_EQ(AuthService::webAuthStartPath("quorvane"),
              QString("/auth/apple/web/start?callback_scheme=quorvane"));
    // Reserved characters and the space are percent-encoded, the space as %20 and not as a plus
    // sign, while - . _ ~ stay as they are.
    EXPECT_EQ(AuthService::webAuthStartPath("a+b/c:d e-f.g_h~i"),
              QString("/auth/apple/web/start?callback_scheme=a%2Bb%2Fc%3Ad%20e-f.g_h~i"));
    // A letter outside ASCII is left as it is at this stage; the ampersand must be encoded or it
    // would begin a new query parameter.
    EXPECT_EQ(AuthService::webAuthStartPath(QString::fromUtf8("é&")),
              QString::fromUtf8("/auth/apple/web/start?callback_scheme=é%26"));
    // Half of a surrogate pair has no valid UTF-8 form, so there is no path to build. The sign-in
    // call turns that into an invalid-request error before sending anything.
    EXPECT_EQ(AuthService::webAuthStartPath(QString(QChar(0xD800))), std::nullopt);
    const auto error = test::thrownBy([&] { test::run(auth.startAppleWebAuth(QString(QChar(0xD800)))); });
    ASSERT_NE(backendError(error), nullptr);
    EXPECT_EQ(*backendError(error), BackendAPIError::invalidRequest());
    EXPECT_TRUE(backend.receivedRequests().isEmpty());
}

TEST_F(BackendServicesTest, DirectSignInCarriesTheToken) {
    const auto login = test::run(
        auth.loginWithApple("identity-token", std::nullopt,
                            BackendLoginRequest::FullName{QString("Ann"), std::nullopt}, std::nullopt));
    EXPECT_EQ(login.message, "Signed in with Apple");
    const auto requests = backend.receivedRequests();
    ASSERT_EQ(requests.size(), 1);
    // Unlike the browser sign-in calls, this one sends the stored token.
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer test-token"));
    // Values that were not given are left out of the JSON instead of being written as null, and
    // the key order is part of the check.
    EXPECT_EQ(requests[0].body, R"({"token":"identity-token","fullName":{"givenName":"Ann"}})");
}

TEST_F(BackendServicesTest, UserStatusAndProfileUpdate) {
    const auto status = test::run(users.fetchUserStatus());
    EXPECT_EQ(status.user.id, "local-user-1");
    ASSERT_TRUE(status.accountDeletion);
    EXPECT_EQ(status.accountDeletion->receiptRetentionDays, 90);

    BackendUpdateProfileRequest update;
    update.displayName = "Ann";
    const BackendUser user = test::run(users.updateProfile(update));
    EXPECT_EQ(user.displayName, QString("Ann"));
    // Strictly later, which needs the status to have been fetched before the update.
    EXPECT_GT(user.updatedAt, status.user.updatedAt);
    const auto requests = backend.receivedRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].method, "PATCH");
    EXPECT_EQ(requests[1].body, R"({"display_name":"Ann"})");

    // Without a token the backend refuses, and the client says so.
    token.reset();
    const auto error = test::thrownBy([&] { test::run(users.fetchUserStatus()); });
    ASSERT_NE(backendError(error), nullptr);
    EXPECT_EQ(*backendError(error), BackendAPIError::authenticationRequired());
    // The request did reach the backend, so the refusal is the backend's answer and not a check
    // made in the client.
    EXPECT_FALSE(backend.receivedRequests().last().header("Authorization"));
}

TEST_F(BackendServicesTest, CancellationMidStreamIsNoBackendError) {
    CancellationToken cancel;
    QStringList pieces;
    const auto error = test::thrownBy([&] {
        test::run(api.generate(
            rewriteRequest("a long enough text to need many chunks of output here"), nullptr,
            [&](const QString& piece) {
                pieces << piece;
                if (pieces.size() == 2) {
                    // The zero timer lets the piece callback return before the cancellation runs
                    // from the event loop. The lambda holds a copy of the token, so copies have to
                    // share one cancelled state.
                    QTimer::singleShot(0, [cancel] { cancel.cancel(); });
                }
            },
            cancel));
    });
    EXPECT_TRUE(isCancellation(error)) << describeError(error).toStdString();
    EXPECT_EQ(backendError(error), nullptr);
    // No piece may arrive once the cancellation has run, although the long text still had more to
    // stream.
    EXPECT_EQ(pieces.size(), 2);
}

TEST_F(BackendServicesTest, ModelListAsServedAndAsReplaced) {
    // Calls the client directly, without a service in between, so a failure surfaces as a
    // NetworkError and not as a BackendAPIError.
    auto fetch = [&] {
        return test::run(
            client.request<BackendModelsResponse>("/api/models", HTTPMethod::GET, std::nullopt, {}, true));
    };
    const auto models = fetch();
    ASSERT_EQ(models.models.size(), 3u);
    EXPECT_TRUE(models.models[0].isDefault);
    EXPECT_EQ(models.models[1].reasoning, QString("optional"));

    ASSERT_TRUE(backend.setModelsAnswer(
        R"({"models":[{"id":"only","name":"Only","provider":"p","is_default":true}]})"));
    EXPECT_EQ(fetch().models.at(0).id, "only");
    // Valid JSON, but the entry has nothing except its id, so decoding has to fail and not yield a
    // half-filled model.
    ASSERT_TRUE(backend.setModelsAnswer(R"({"models":[{"id":"broken"}]})"));
    const auto error = test::thrownBy([&] { fetch(); });
    ASSERT_NE(errorAs<NetworkError>(error), nullptr);
    EXPECT_EQ(errorAs<NetworkError>(error)->kind(), NetworkError::Kind::decodingError);
    ASSERT_TRUE(backend.resetModels());
    EXPECT_EQ(fetch().models.size(), 3u);
}

TEST_F(BackendServicesTest, CancellationWhileWaitingForAnExchange) {
    ASSERT_TRUE(backend.failNext("/auth/apple/web/exchange", {.mode = "slow_first_byte", .delayMs = 2000}));
    CancellationToken cancel;
    // Scheduled before the exchange because test::run does not return until the call has ended;
    // the timer fires while it waits.
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    QElapsedTimer clock;
    clock.start();
    const auto error =
        test::thrownBy([&] { test::run(auth.exchangeAppleWebAuthCode("code", "state", cancel)); });
    EXPECT_TRUE(isCancellation(error)) << describeError(error).toStdString();
    // The answer is held back for 2000 ms, so ending below 1500 ms shows that the cancellation at
    // 100 ms interrupted the wait and was not merely noticed when the answer came.
    EXPECT_LT(clock.elapsed(), 1500);
}

} // namespace
} // namespace quorvane
