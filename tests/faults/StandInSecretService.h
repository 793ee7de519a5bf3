#pragma once

// A Secret Service that is no use to its callers, owning a bus name of its own on the session bus
// (the program is pointed at it with SECRET_SERVICE_BUS_NAME, which the keyring library reads):
// either it takes every call and never answers, as a keyring daemon does that hangs or waits
// forever for an unlock prompt nobody sees, or it answers every call with an error, as one does
// that refuses. Main thread; the calls it received are counted.

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace quorvane::test {

class StandInSecretService {
public:
    enum class Answers { never, withErrors };

    // Owns `busName` on the session bus (connected on a connection of its own).
    StandInSecretService(QString busName, Answers answers);
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    bool isServing() const { return m_serving; }
    const QString& busName() const { return m_busName; }
    // Method calls received (and left unanswered or refused).
    int receivedCalls() const;

private:
    class Peer;
    QString m_busName;
    QString m_connectionName;
    std::unique_ptr<Peer> m_peer;
    bool m_serving = false;
};

} // namespace quorvane::test
