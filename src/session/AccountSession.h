#pragma once

#include "backend/User.h"
#include "core/Published.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quorvane {

// What the account views need of the session: who is signed in, logging out, and renaming the
// user. AuthSessionModel is the program's one implementation; the view tests use a fake.
class AccountSession {
public:
    virtual ~AccountSession() = default;

    virtual Published<bool>& accountIsLoggedIn() = 0;
    virtual Published<std::optional<User>>& accountUser() = 0;

    // Signs the user out (the session reports its own failures).
    virtual void logout() = 0;
    // Sends the name unchanged to the backend and publishes the updated user; never throws.
    virtual QCoro::Task<void> updateDisplayName(QString name) = 0;
};

} // namespace quorvane
