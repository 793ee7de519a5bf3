#pragma once

// The stored keys and suite names that more than one library reads or writes, written once.
// They are data: each stays byte for byte what earlier versions stored. Keys that one class
// alone owns stay beside that class (AppSettings' table, GlobalHotKeyService's keys).

#include <QString>

namespace quorvane::StoredKeys {

// The settings' defaults: the signed-in account's id, which the history files its records under
// (written by the session, read by the history store).
inline const QString historyAccountID = QStringLiteral("generationHistory.accountID");

// The suite of the analytics client's own identity (anonymous and distinct ids).
inline const QString analyticsIdentitySuite = QStringLiteral("com.quorvane.mac.analytics");

} // namespace quorvane::StoredKeys
