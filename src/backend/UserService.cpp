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
    return {json::requireString(object, "message"), BackendUser::fromJson(json::requireObject(object, "user"))};
}

UserService::UserService(NetworkClient& networkClient) : m_networkClient(networkClient) {}

UserService& UserService::shared() {
    static UserService service(NetworkClient::shared());
    return service;
}

QCoro::Task<BackendUserStatusResponse> UserService::fetchUserStatus(CancellationToken token) {
    std::exception_ptr failure;
    try {
        co_return co_await m_networkClient.request<BackendUserStatusResponse>(QStringLiteral("/user/status"),
                                                                              HTTPMethod::GET, std::nullopt, {}, true,
                                                                              token);
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

QCoro::Task<BackendUser> UserService::updateProfile(BackendUpdateProfileRequest update, CancellationToken token) {
    std::exception_ptr failure;
    try {
        QByteArray body;
        try {
            body = update.toJson().serialize();
        } catch (...) {
            throw NetworkError::encodingError(std::current_exception());
        }
        const UpdateResponse response = co_await m_networkClient.request<UpdateResponse>(
            QStringLiteral("/user/profile"), HTTPMethod::PATCH, body, {}, true, token);
        co_return response.user;
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

} // namespace quorvane
