/*
 * Checks how failures from HTTP, transport, speech and AI calls become error values and which
 * localized text each one shows. A status and an optional code go through fromStatus, and a
 * NetworkError goes through fromNetworkError, both ending as a BackendAPIError that is compared by
 * kind and payload. The description tests then compare each error's text with a localization key
 * and check that raw server or transport details stay out of it. Most tests are tables walked by
 * one loop, so a new case is a new row.
 */
#include "shared/BackendAPIError.h"
#include "core/Localization.h"
#include "shared/AIServiceError.h"
#include "shared/ErrorContract.h"
#include "shared/NetworkError.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/URLError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane {
namespace {

using B = BackendAPIError;

// Gives the kind as a number and the raw payload for failure messages, because the localized
// description would hide the payload that differs.
std::string show(const B& error) {
    return std::to_string(static_cast<int>(error.kind())) + ":" + error.payload().toStdString();
}

TEST(BackendAPIErrorFactory, CodeDecidesAloneThenStatus) {
    // One row of input and result. An empty code is still a code and gives coded(""), while
    // nullopt means that no code came and lets the status decide.
    struct Case {
        int status;
        const char* message;
        std::optional<QString> code;
        B expected;
    };
    // With a code present the status is ignored: 200 with UNAUTHORIZED is still
    // authenticationRequired. Codes match exactly, so "bad_request" and " UNAUTHORIZED" stay coded
    // with their text unchanged. Without a code, 400, 401, 403 and 429 have fixed results, 500 to
    // 599 become serverError carrying the message, and everything else becomes unknownError. The
    // rows at 399, 402, 428, 430, 499, 599 and 600 pin the edges of those ranges.
    const Case cases[] = {
        {401, "m", QStringLiteral("MODEL_UNAVAILABLE"), B::modelNotAvailable()},
        {200, "m", QStringLiteral("UNAUTHORIZED"), B::authenticationRequired()},
        {500, "m", QStringLiteral("PERMISSION_DENIED"), B::permissionDenied()},
        {403, "m", QStringLiteral("INVALID_REQUEST"), B::invalidRequest()},
        {418, "m", QStringLiteral("BAD_REQUEST"), B::invalidRequest()},
        {200, "m", QStringLiteral(""), B::coded("")},
        {429, "m", QStringLiteral("TOO_MANY_REQUESTS"), B::coded("TOO_MANY_REQUESTS")},
        {500, "m", QStringLiteral("bad_request"), B::coded("bad_request")},
        {404, "m", QStringLiteral("NOT_FOUND"), B::coded("NOT_FOUND")},
        {400, "m", QStringLiteral(" UNAUTHORIZED"), B::coded(" UNAUTHORIZED")},
        {400, "m", std::nullopt, B::invalidRequest()},
        {401, "m", std::nullopt, B::authenticationRequired()},
        {403, "m", std::nullopt, B::permissionDenied()},
        {429, "m", std::nullopt, B::coded("RATE_LIMITED")},
        {500, "boom", std::nullopt, B::serverError("boom")},
        {503, "", std::nullopt, B::serverError("")},
        {599, "x", std::nullopt, B::serverError("x")},
        {600, "x", std::nullopt, B::unknownError("HTTP 600: x")},
        {200, "fine?", std::nullopt, B::unknownError("HTTP 200: fine?")},
        {402, "", std::nullopt, B::unknownError("HTTP 402: ")},
        {404, "gone", std::nullopt, B::unknownError("HTTP 404: gone")},
        {428, "a", std::nullopt, B::unknownError("HTTP 428: a")},
        {430, "a", std::nullopt, B::unknownError("HTTP 430: a")},
        {499, "a", std::nullopt, B::unknownError("HTTP 499: a")},
        {399, "a", std::nullopt, B::unknownError("HTTP 399: a")},
        {0, "a", std::nullopt, B::unknownError("HTTP 0: a")},
        {-1, "a", std::nullopt, B::unknownError("HTTP -1: a")},
    };
    for (const auto& c : cases) {
        // The message matters only in the serverError and unknownError results. In unknownError it
        // follows the status, so 404 with "gone" becomes "HTTP 404: gone".
        const B made = B::fromStatus(c.status, QString::fromUtf8(c.message), c.code);
        EXPECT_EQ(made, c.expected) << c.status << " " << c.code.value_or("<none>").toStdString() << " gave "
                                    << show(made);
    }
    // A bare 429 has to come out of the contract lookup with the same code as a server that sent
    // RATE_LIMITED itself.
    EXPECT_EQ(errorContractCode(B::fromStatus(429, "", std::nullopt)), QStringLiteral("RATE_LIMITED"));
}

TEST(BackendAPIError, EqualityTakesCaseAndString) {
    EXPECT_EQ(B::serverError("a"), B::serverError("a"));
    EXPECT_FALSE(B::serverError("a") == B::serverError("b"));
    // The same string under another kind is a different error, so comparing payloads alone would
    // not be enough.
    EXPECT_FALSE(B::serverError("a") == B::unknownError("a"));
    EXPECT_FALSE(B::coded("X") == B::networkError("X"));
    EXPECT_EQ(B::permissionDenied(), B::permissionDenied());
    EXPECT_FALSE(B::permissionDenied() == B::authenticationRequired());
    EXPECT_EQ(B::coded("X").code(), QStringLiteral("X"));
    // A serverError has a payload but no code, so code() is an empty optional here rather than the
    // payload text.
    EXPECT_FALSE(B::serverError("X").code());
}

// Coded errors take their text from the contract table, and a code the table does not know falls
// back to the generic text. The other kinds have a fixed text whatever their payload is.
TEST(BackendAPIError, DescriptionsComeFromTheContractAndNeverShowPayloads) {
    struct Case {
        B error;
        QString expected;
    };
    // The payloads that a user must not see contain the word "secret", which the loop below
    // searches for. A new row with a private payload needs that word too, or the search proves
    // nothing for it.
    const Case cases[] = {
        {B::coded("NOT_FOUND"), L("error.contract.refresh")},
        {B::coded("SOMETHING_NEW"), L("error.contract.generic")},
        {B::coded("RATE_LIMITED"), L("error.contract.rate_limited")},
        {B::networkError("secret transport detail"), L("network.error.generic_message")},
        {B::serverError("secret server detail"), L("error.contract.service_unavailable")},
        {B::unknownError("HTTP 404: secret"), L("error.contract.generic")},
        {B::invalidRequest(), L("backend.error.invalid_request")},
        {B::authenticationRequired(), L("backend.error.authentication_required")},
        {B::permissionDenied(), L("backend.error.permission_denied")},
        {B::modelNotAvailable(), L("backend.error.model_not_available")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.expected) << show(c.error);
        EXPECT_FALSE(c.error.localizedDescription().contains("secret"));
    }
}

TEST(NetworkError, DescriptionOfEachCase) {
    // make_exception_ptr wraps the exception without a throw. Its text, "socket detail", is in
    // none of the expected descriptions.
    const auto underlying = std::make_exception_ptr(std::runtime_error("socket detail"));
    struct Case {
        NetworkError error;
        QString expected;
    };
    // An HTTP status without a code reads differently from the matching code: httpError(404) shows
    // the generic text, while a backend error coded NOT_FOUND shows the refresh text. Encoding
    // errors and bad URLs read as an invalid request, while decoding errors and invalid responses
    // read as an unavailable service.
    const Case cases[] = {
        {NetworkError::apiFailure(B::permissionDenied()), L("backend.error.permission_denied")},
        {NetworkError::apiFailure(B::coded("CONFLICT")), L("error.contract.refresh")},
        {NetworkError::httpError(401), L("backend.error.authentication_required")},
        {NetworkError::httpError(502), L("error.contract.service_unavailable")},
        {NetworkError::httpError(404), L("error.contract.generic")},
        {NetworkError::httpError(429), L("error.contract.rate_limited")},
        {NetworkError::encodingError(underlying), L("backend.error.invalid_request")},
        {NetworkError::invalidURL(), L("backend.error.invalid_request")},
        {NetworkError::decodingError(underlying), L("error.contract.service_unavailable")},
        {NetworkError::invalidResponse(), L("error.contract.service_unavailable")},
        {NetworkError::networkFailure(underlying), L("network.error.generic_message")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.expected) << static_cast<int>(c.error.kind());
        // Both accessors must give the same text, so callers that only know the base error
        // interface show what callers of errorDescription show.
        EXPECT_EQ(c.error.localizedDescription(), c.expected);
    }
}

// A wrapped backend error comes out unchanged, payload included. The other cases are rebuilt, and
// the payload of a rebuilt error holds localized text instead of the underlying exception's
// detail.
TEST(BackendAPIErrorFromNetworkError, ConvertsEachCase) {
    const auto underlying = std::make_exception_ptr(URLError(QNetworkReply::TimeoutError));
    const QString networkText = L("network.error.generic_message");
    const QString unavailable = L("error.contract.service_unavailable");
    struct Case {
        NetworkError error;
        B expected;
    };
    // httpError has only a number, so the localized description fills the place of the server's
    // message: 503 gives serverError with the unavailable text, and 404 gives "HTTP 404: "
    // followed by the generic text. 429 becomes the RATE_LIMITED code and keeps no text.
    const Case cases[] = {
        {NetworkError::apiFailure(B::permissionDenied()), B::permissionDenied()},
        {NetworkError::apiFailure(B::serverError("kept")), B::serverError("kept")},
        {NetworkError::httpError(401), B::authenticationRequired()},
        {NetworkError::httpError(503), B::serverError(unavailable)},
        {NetworkError::httpError(404), B::unknownError("HTTP 404: " + L("error.contract.generic"))},
        {NetworkError::httpError(429), B::coded("RATE_LIMITED")},
        {NetworkError::encodingError(underlying), B::invalidRequest()},
        {NetworkError::invalidURL(), B::invalidRequest()},
        {NetworkError::decodingError(underlying), B::serverError(unavailable)},
        {NetworkError::invalidResponse(), B::serverError(unavailable)},
        {NetworkError::networkFailure(underlying), B::networkError(networkText)},
    };
    for (const auto& c : cases) {
        // Equality covers the payload as well as the kind, so a change in the filled-in text fails
        // here even when the kind is still right.
        const B converted = B::fromNetworkError(c.error);
        EXPECT_EQ(converted, c.expected) << static_cast<int>(c.error.kind()) << " gave " << show(converted);
    }
}

TEST(NetworkError, KeepsItsPayloads) {
    const auto underlying = std::make_exception_ptr(std::runtime_error("x"));
    EXPECT_EQ(NetworkError::httpError(418).statusCode(), 418);
    // Two exception pointers are equal when they refer to the same exception object, so the
    // original has to be kept rather than wrapped again.
    EXPECT_EQ(NetworkError::networkFailure(underlying).underlying(), underlying);
    // This must be an ASSERT because the next line dereferences the pointer. The temporary error
    // lives until the end of the full expression, which is long enough for the comparison there.
    ASSERT_NE(NetworkError::apiFailure(B::coded("A")).backendError(), nullptr);
    EXPECT_EQ(*NetworkError::apiFailure(B::coded("A")).backendError(), B::coded("A"));
    // A NetworkError that wraps no backend error answers with a null pointer, so callers must test
    // it before use.
    EXPECT_EQ(NetworkError::invalidURL().backendError(), nullptr);
}

TEST(SpeechRealtimeClientError, DescriptionOfEachCase) {
    using S = SpeechRealtimeClientError;
    struct Case {
        S error;
        QString expected;
    };
    // A server error with a code is described by that code through the same texts as backend
    // errors, and one without a code reads as an unavailable service. The raw message is not shown
    // in either case. emptyResult and cancelled have an empty description, which a caller has to
    // treat as nothing of their own to show.
    const Case cases[] = {
        {S::server("raw text", true, std::nullopt), L("error.contract.service_unavailable")},
        {S::server("raw text", false, QStringLiteral("UNAUTHORIZED")),
         L("backend.error.authentication_required")},
        {S::server("raw text", false, QStringLiteral("BAD_REQUEST")), L("backend.error.invalid_request")},
        {S::server("raw text", false, QStringLiteral("UPSTREAM_TIMEOUT")),
         L("error.contract.service_timeout")},
        {S::server("raw text", false, QStringLiteral("WHATEVER")), L("error.contract.generic")},
        {S::invalidURL(), L("backend.error.invalid_request")},
        {S::notConnected(), L("network.error.generic_message")},
        {S::emptyResult(), QString()},
        {S::cancelled(), QString()},
        {S::bufferLimitExceeded(), L("error.contract.audio_limit")},
        {S::responseTimedOut(), L("error.contract.service_timeout")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.expected) << static_cast<int>(c.error.kind());
    }
    // The raw message, the retry flag and the code remain readable by callers even though the
    // description leaves the message out.
    const auto server = S::server("m", true, QStringLiteral("C"));
    EXPECT_EQ(server.message(), QStringLiteral("m"));
    EXPECT_TRUE(server.isRetryable());
    EXPECT_EQ(server.code(), QStringLiteral("C"));
}

TEST(AIServiceError, DescriptionOfEachCase) {
    using A = AIServiceError;
    struct Case {
        A error;
        QString expected;
    };
    // A wrapped backend error keeps its own description, so NOT_FOUND still asks for a refresh.
    // API and stream errors carry upstream text that must not be displayed, and the word "raw"
    // marks it for the check in the loop.
    const Case cases[] = {
        {A::backend(B::coded("NOT_FOUND")), L("error.contract.refresh")},
        {A::backend(B::modelNotAvailable()), L("backend.error.model_not_available")},
        {A::apiError("raw api text"), L("error.contract.service_unavailable")},
        {A::networkError(std::make_exception_ptr(URLError(QNetworkReply::HostNotFoundError))),
         L("network.error.generic_message")},
        {A::streamError("raw stream text"), L("error.contract.service_unavailable")},
        {A::invalidURL(), L("backend.error.invalid_request")},
        {A::noData(), L("ai.error.no_data")},
        {A::invalidResponse(), L("error.contract.service_unavailable")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.expected) << static_cast<int>(c.error.kind());
        EXPECT_FALSE(c.error.localizedDescription().contains("raw"));
    }
}

} // namespace
} // namespace quorvane
