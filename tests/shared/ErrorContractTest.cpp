/*
 * Tests the shared error contract, which turns an error into a stable code and a code or error
 * into localized text. errorContractCode picks the code from the error's type and contents,
 * errorContractMessage looks a code up in a table, and localizedErrorMessage goes from the error
 * straight to text. The last test ties the three together by checking that both routes give the
 * same text. Errors travel as exception pointers so that one table can mix unrelated types,
 * including values that are not exceptions.
 */
#include "shared/ErrorContract.h"
#include "core/Json.h"
#include "core/Localization.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/URLError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane {
namespace {

using A = AIServiceError;
using B = BackendAPIError;
using N = NetworkError;
using S = SpeechRealtimeClientError;

// An error whose description is chosen by the test, used to show that an error's own text is
// displayed as it is and that an empty one is replaced by the generic text.
class DescribedError final : public Error {
public:
    explicit DescribedError(QString text) : m_text(std::move(text)) {}
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// Takes the error by its concrete type, because make_exception_ptr stores the static type of its
// argument. Passing a base reference would slice the error and the branch for its real type would
// not be reached.
template <typename E> std::exception_ptr ptr(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(ErrorContractMessage, WalksTheTableInOrder) {
    const std::vector<std::pair<QString, QString>> expected{
        {"NETWORK_UNAVAILABLE", "network.error.generic_message"},
        {"AUDIO_LIMIT_EXCEEDED", "error.contract.audio_limit"},
        {"MICROPHONE_BUSY", "voice_input.error.microphone_busy"},
        {"UNAUTHORIZED", "backend.error.authentication_required"},
        {"RATE_LIMITED", "error.contract.rate_limited"},
        {"TOO_MANY_REQUESTS", "error.contract.rate_limited"},
        {"MODEL_UNAVAILABLE", "backend.error.model_not_available"},
        {"UPSTREAM_TIMEOUT", "error.contract.service_timeout"},
        {"SERVICE_UNAVAILABLE", "error.contract.service_unavailable"},
        {"INVALID_REQUEST", "backend.error.invalid_request"},
        {"BAD_REQUEST", "backend.error.invalid_request"},
        {"PERMISSION_DENIED", "backend.error.permission_denied"},
        {"NOT_FOUND", "error.contract.refresh"},
        {"CONFLICT", "error.contract.refresh"},
        {"INTERNAL_ERROR", "error.contract.generic"},
    };
    // Compares the order as well as the contents, so a new code has to be added here at the same
    // position as in the table.
    EXPECT_EQ(errorContractMessageKeys(), expected);
    for (const auto& [code, key] : expected) {
        // The comparison below looks up the same key on both sides and could pass with a missing
        // text, so the key's presence is checked separately.
        EXPECT_TRUE(Localization::contains(key)) << "no English text for " << key.toStdString();
        EXPECT_EQ(errorContractMessage(code), L(key)) << code.toStdString();
    }
    // This key belongs to AIServiceError::noData and is not in the table, so the loop does not
    // cover it.
    EXPECT_TRUE(Localization::contains("ai.error.no_data"));
}

TEST(ErrorContractMessage, UnknownCodesGetTheGenericMessage) {
    const QString generic = L("error.contract.generic");
    // Codes match exactly: "NOT_FOUND" is known, but lower case or a space at either end makes it
    // unknown. An unknown code gets a displayable text rather than an empty one.
    for (const char* code : {"not_found", "", " NOT_FOUND", "NOT_FOUND ", "SOMETHING_NEW", "Unauthorized"}) {
        EXPECT_EQ(errorContractMessage(QString::fromUtf8(code)), generic) << code;
    }
    // Shows that the table is really consulted. Without it, a lookup that always returned the
    // generic text would pass this test.
    EXPECT_NE(errorContractMessage("NOT_FOUND"), generic);
}

// Coded errors pass their code through, even an unknown or empty one, and wrapped errors give the
// code of what they wrap. Whatever has no branch of its own ends as INTERNAL_ERROR, including a
// null pointer and a thrown integer.
TEST(ErrorContractCode, EveryBranch) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* code;
    };
    // Used both as an error by itself and as the cause inside other errors. It gives
    // NETWORK_UNAVAILABLE in each place.
    const auto url = ptr(URLError(QNetworkReply::TimeoutError));
    // The same server code can end differently by route. BAD_REQUEST through fromStatus becomes
    // invalidRequest and yields INVALID_REQUEST, while the speech client keeps the raw
    // BAD_REQUEST. A bare httpError(401) is not converted by status here and yields
    // INTERNAL_ERROR, although its description asks for authentication.
    const Case cases[] = {
        // 1, 2: the AI service's errors
        {"ai backend coded", ptr(A::backend(B::coded("NOT_FOUND"))), "NOT_FOUND"},
        {"ai backend network", ptr(A::backend(B::networkError("x"))), "NETWORK_UNAVAILABLE"},
        {"ai backend auth", ptr(A::backend(B::authenticationRequired())), "UNAUTHORIZED"},
        {"ai backend server", ptr(A::backend(B::serverError("x"))), "INTERNAL_ERROR"},
        {"ai network", ptr(A::networkError(url)), "NETWORK_UNAVAILABLE"},
        {"ai network without cause", ptr(A::networkError(nullptr)), "NETWORK_UNAVAILABLE"},
        {"ai api", ptr(A::apiError("x")), "INTERNAL_ERROR"},
        {"ai stream", ptr(A::streamError("x")), "INTERNAL_ERROR"},
        {"ai invalid url", ptr(A::invalidURL()), "INTERNAL_ERROR"},
        {"ai no data", ptr(A::noData()), "INTERNAL_ERROR"},
        {"ai invalid response", ptr(A::invalidResponse()), "INTERNAL_ERROR"},
        // 3, 5: backend errors
        {"backend network", ptr(B::networkError("x")), "NETWORK_UNAVAILABLE"},
        {"backend coded unknown", ptr(B::coded("SOMETHING_NEW")), "SOMETHING_NEW"},
        {"backend coded lower", ptr(B::coded("not_found")), "not_found"},
        {"backend coded empty", ptr(B::coded("")), ""},
        {"backend invalid", ptr(B::invalidRequest()), "INVALID_REQUEST"},
        {"backend bad request code", ptr(B::fromStatus(400, "", QStringLiteral("BAD_REQUEST"))),
         "INVALID_REQUEST"},
        {"backend auth", ptr(B::authenticationRequired()), "UNAUTHORIZED"},
        {"backend permission", ptr(B::permissionDenied()), "PERMISSION_DENIED"},
        {"backend model", ptr(B::modelNotAvailable()), "MODEL_UNAVAILABLE"},
        {"backend server", ptr(B::serverError("x")), "INTERNAL_ERROR"},
        {"backend unknown", ptr(B::unknownError("x")), "INTERNAL_ERROR"},
        // 4: the client's own error
        {"network failure", ptr(N::networkFailure(url)), "NETWORK_UNAVAILABLE"},
        {"network api coded", ptr(N::apiFailure(B::coded("CONFLICT"))), "CONFLICT"},
        {"network api permission", ptr(N::apiFailure(B::permissionDenied())), "PERMISSION_DENIED"},
        {"network api network", ptr(N::apiFailure(B::networkError("x"))), "NETWORK_UNAVAILABLE"},
        {"network api server", ptr(N::apiFailure(B::serverError("x"))), "INTERNAL_ERROR"},
        {"network http", ptr(N::httpError(401)), "INTERNAL_ERROR"},
        {"network encoding", ptr(N::encodingError(nullptr)), "INTERNAL_ERROR"},
        {"network decoding", ptr(N::decodingError(nullptr)), "INTERNAL_ERROR"},
        {"network invalid url", ptr(N::invalidURL()), "INTERNAL_ERROR"},
        {"network invalid response", ptr(N::invalidResponse()), "INTERNAL_ERROR"},
        // 6: the realtime speech client
        {"speech buffer", ptr(S::bufferLimitExceeded()), "AUDIO_LIMIT_EXCEEDED"},
        {"speech timeout", ptr(S::responseTimedOut()), "UPSTREAM_TIMEOUT"},
        {"speech server without code", ptr(S::server("x", true, std::nullopt)), "SERVICE_UNAVAILABLE"},
        {"speech server timeout code", ptr(S::server("x", false, QStringLiteral("UPSTREAM_TIMEOUT"))),
         "UPSTREAM_TIMEOUT"},
        {"speech server raw code", ptr(S::server("x", false, QStringLiteral("BAD_REQUEST"))), "BAD_REQUEST"},
        {"speech invalid url", ptr(S::invalidURL()), "INTERNAL_ERROR"},
        {"speech not connected", ptr(S::notConnected()), "INTERNAL_ERROR"},
        {"speech empty", ptr(S::emptyResult()), "INTERNAL_ERROR"},
        {"speech cancelled", ptr(S::cancelled()), "INTERNAL_ERROR"},
        // 7, 8
        {"url timeout", url, "NETWORK_UNAVAILABLE"},
        {"url cancelled", ptr(URLError(QNetworkReply::OperationCanceledError)), "NETWORK_UNAVAILABLE"},
        {"cancellation", ptr(CancellationError()), "INTERNAL_ERROR"},
        {"json", ptr(JsonDecodingError(JsonDecodingError::Kind::missingKey, "k")), "INTERNAL_ERROR"},
        {"std", ptr(std::runtime_error("x")), "INTERNAL_ERROR"},
        {"not an exception", std::make_exception_ptr(42), "INTERNAL_ERROR"},
        {"null", nullptr, "INTERNAL_ERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorContractCode(c.error), QString::fromUtf8(c.code)) << c.name;
    }
    // The reference form agrees with the pointer form.
    EXPECT_EQ(errorContractCode(B::permissionDenied()), QStringLiteral("PERMISSION_DENIED"));
}

// A transport error gets the network text whatever detail it carries. Other errors show their own
// localized description if it is not empty, and the rest get the generic text.
TEST(LocalizedErrorMessage, TransportThenOwnDescriptionThenGeneric) {
    const QString generic = L("error.contract.generic");
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString expected;
    };
    // The speech client's emptyResult and cancelled have an empty description and so end at the
    // generic text. The what() text of a standard exception is not meant for users and is replaced
    // as well, while "Choose a microphone." comes through word for word.
    const Case cases[] = {
        {"url", ptr(URLError(QNetworkReply::ConnectionRefusedError, "refused by 10.0.0.1")),
         L("network.error.generic_message")},
        {"url cancelled", ptr(URLError(QNetworkReply::OperationCanceledError)),
         L("network.error.generic_message")},
        {"server error", ptr(B::serverError("trace")), L("error.contract.service_unavailable")},
        {"unknown error", ptr(B::unknownError("HTTP 404: x")), generic},
        {"ai backend not found", ptr(A::backend(B::coded("NOT_FOUND"))), L("error.contract.refresh")},
        {"ai api", ptr(A::apiError("upstream said no")), L("error.contract.service_unavailable")},
        {"network failure", ptr(N::networkFailure(nullptr)), L("network.error.generic_message")},
        {"speech server auth", ptr(S::server("x", false, QStringLiteral("UNAUTHORIZED"))),
         L("backend.error.authentication_required")},
        {"speech not connected", ptr(S::notConnected()), L("network.error.generic_message")},
        {"speech empty", ptr(S::emptyResult()), generic},
        {"speech cancelled", ptr(S::cancelled()), generic},
        {"own text", ptr(DescribedError("Choose a microphone.")), QStringLiteral("Choose a microphone.")},
        {"empty own text", ptr(DescribedError(QString())), generic},
        {"cancellation", ptr(CancellationError()), generic},
        {"std", ptr(std::runtime_error("internal detail")), generic},
        {"not an exception", std::make_exception_ptr(7), generic},
        {"null", nullptr, generic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedErrorMessage(c.error), c.expected) << c.name;
    }
    // The overload that takes a reference must give the same text as the pointer form.
    EXPECT_EQ(localizedErrorMessage(B::permissionDenied()), L("backend.error.permission_denied"));
}

TEST(ErrorContract, CodeAndMessageAgreeForBackendErrors) {
    // What the history stores (the code) shows the same text later as the live error did.
    const B errors[] = {B::coded("NOT_FOUND"),       B::coded("TOO_MANY_REQUESTS"), B::invalidRequest(),
                        B::authenticationRequired(), B::permissionDenied(),         B::modelNotAvailable(),
                        B::networkError("x"),        B::unknownError("x")};
    // For example, TOO_MANY_REQUESTS keeps its code, and both routes lead to the rate limit text.
    // serverError is not in the list because its two routes differ: its code INTERNAL_ERROR reads
    // as the generic text, while its own description says that the service is unavailable.
    for (const auto& error : errors) {
        EXPECT_EQ(errorContractMessage(errorContractCode(error)), localizedErrorMessage(error))
            << static_cast<int>(error.kind());
    }
}

} // namespace
} // namespace quorvane
