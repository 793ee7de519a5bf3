#pragma once

// A Secret Service that takes every call and never answers, as a keyring daemon does that hangs
// or waits forever for an unlock prompt nobody sees: it owns a bus name of its own on the session
// bus (the program is pointed at it with SECRET_SERVICE_BUS_NAME, which the keyring library
// reads), and every method call to any of its objects stays unanswered. Main thread; the calls
// it swallowed are counted.

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace quorvane::test {

class SilentSecretService {
public:
    // Owns `busName` on the session bus (connected on a connection of its own).
    explicit SilentSecretService(QString busName);
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    bool isServing() const { return m_serving; }
    const QString& busName() const { return m_busName; }
    // Method calls received and left without an answer.
    int swallowedCalls() const;

private:
    class Swallower;
    QString m_busName;
    QString m_connectionName;
    std::unique_ptr<Swallower> m_swallower;
    bool m_serving = false;
};

} // namespace quorvane::test
