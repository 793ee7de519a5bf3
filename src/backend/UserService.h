#pragma once

#include "backend/BackendUser.h"
#include "backend/NetworkClient.h"
#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QString>

namespace quorvane {

// The signed-in account: its status (the user and the backend's deletion settings) and profile
// updates. Both send the token when one is stored. Errors leave as BackendAPIError or
// CancellationError.
class UserService {
public:
    // The answer of a profile update; `message` must be there but is not returned.
    struct UpdateResponse {
        QString message;
        BackendUser user;

        OrderedJson toJson() const;
        static UpdateResponse fromJson(const QJsonObject& object);
    };

    explicit UserService(NetworkClient& networkClient);
    // GET "/user/status".
    QCoro::Task<BackendUserStatusResponse> fetchUserStatus(CancellationToken token = {});
    // PATCH "/user/profile" with only the members that are set; returns the updated user.
    QCoro::Task<BackendUser> updateProfile(BackendUpdateProfileRequest update, CancellationToken token = {});

private:
    NetworkClient& m_networkClient;
};

} // namespace quorvane
