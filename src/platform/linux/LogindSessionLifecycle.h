#pragma once

#include "platform/SessionLifecycle.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvane {

// logind on the system bus: PrepareForSleep(false) and the session object's Active property.
// The session is looked up without blocking, so a slow or absent system bus (containers, tests)
// costs the caller nothing; without it nothing is announced. Main thread.
class LogindSessionLifecycle final : public SessionLifecycle {
    Q_OBJECT
public:
    explicit LogindSessionLifecycle(QObject* parent = nullptr);

private Q_SLOTS:
    void onPrepareForSleep(bool goingToSleep);
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
};

} // namespace quorvane
