#pragma once

// The stored keys and suite names that more than one library reads or writes, written once.
// They are data: each stays byte for byte what earlier versions stored. Keys that one class
// alone owns stay beside that class (AppSettings' table, GlobalHotKeyService's keys).

#include <QString>

namespace quorvane::StoredKeys {

// The settings' defaults: the signed-in account's id, which the history files its records under
// (written by the session, read by the history store).
inline const QString historyAccountID = QStringLiteral("generationHistory.accountID");

// The settings' defaults: set while the local clean-up after an accepted account deletion has
// not finished (written by the session; the speech upload refuses to start while it is set).
inline const QString accountDeletionCleanupPending = QStringLiteral("accountDeletionCleanupPending");

// The settings' defaults: the consent edition's data consent (read by the settings and the
// session).
inline const QString chinaDataConsent = QStringLiteral("onboarding_chinaDataConsent");

// The credential store's account of the backend token (the session writes it, the network
// client reads it for every authenticated request).
inline const QString backendTokenAccount = QStringLiteral("com.quorvane.jwtToken");

// The suite of the analytics client's own identity (anonymous and distinct ids).
inline const QString analyticsIdentitySuite = QStringLiteral("com.quorvane.mac.analytics");

} // namespace quorvane::StoredKeys
