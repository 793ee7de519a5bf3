/*
 * Sends the account's two requests through a NetworkClient and passes their failures to one
 * conversion. Each coroutine returns from inside its try block, so the throwAsBackendError at its
 * end is reached only after a failure. The client is held by reference and must outlive the
 * service and its running calls.
 */
#include "backend/UserService.h"

#include "backend/BackendErrorConversion.h"

namespace quorvane {

OrderedJson UserService::UpdateResponse::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("message", message);
    object.insert("user", user.toJson());
    return object;
}

UserService::UpdateResponse UserService::UpdateResponse::fromJson(const QJsonObject& object) {
    // A missing message throws here, so updateProfile then fails even if the backend has applied
    // the change.
    return {json::requireString(object, "message"),
            BackendUser::fromJson(json::requireObject(object, "user"))};
}

UserService::UserService(NetworkClient& networkClient) : m_networkClient(networkClient) {}

QCoro::Task<BackendUserStatusResponse> UserService::fetchUserStatus(CancellationToken token) {
    std::exception_ptr failure;
    try {
        auto exchange = m_networkClient.request<BackendUserStatusResponse>(
            QStringLiteral("/user/status"), HTTPMethod::GET, std::nullopt, {}, true, token);
        co_return co_await std::move(exchange);
    } catch (...) {
        // Kept and converted after the handler, once this exception is no longer being handled.
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

QCoro::Task<BackendUser> UserService::updateProfile(BackendUpdateProfileRequest update,
                                                    CancellationToken token) {
    std::exception_ptr failure;
    try {
        QByteArray body;
        try {
            body = update.toJson().serialize();
        } catch (...) {
            // Marks a failed serialization as an encoding error before the outer handler catches
            // it; nothing has been sent by then.
            throw NetworkError::encodingError(std::current_exception());
        }
        auto exchange = m_networkClient.request<UpdateResponse>(QStringLiteral("/user/profile"),
                                                                HTTPMethod::PATCH, body, {}, true, token);
        const UpdateResponse response = co_await std::move(exchange);
        co_return response.user;
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

} // namespace quorvane
