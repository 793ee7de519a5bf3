#pragma once

// What tests in a headless KWin session need from it: KWin's own folders (read from its
// process, since every test binary runs with a HOME of its own) and a stand-in for the user's
// keyboard (the fake-input tool, which KWin serves only once a desktop file names it).

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorvane::test {

// The environment of the process that owns org.kde.KWin on `bus`; none without one.
std::optional<QProcessEnvironment> kwinEnvironment(const QDBusConnection& bus);
// Its XDG_CONFIG_HOME (where its kwinrc lies) and XDG_DATA_HOME.
QString configHomeOf(const QProcessEnvironment& environment);
QString dataHomeOf(const QProcessEnvironment& environment);

// The user's keyboard: evdev key codes posted through KWin's fake input. Main thread.
class KWinTestKeys {
public:
    KWinTestKeys() = default;
    ~KWinTestKeys();

    // Names the tool in a desktop file KWin reads, rebuilds KDE's service cache and starts it;
    // false (with the reason in `error()`) when KWin does not serve it.
    bool start(const QDBusConnection& bus);
    const QString& error() const { return m_error; }

    void press(std::uint32_t evdevCode);
    void release(std::uint32_t evdevCode);
    void tap(std::uint32_t evdevCode);
    // Returns once KWin has taken every key posted before.
    bool sync();

private:
    bool readLine(const QByteArray& expected);

    QProcess m_tool;
    QString m_error;
};

} // namespace quorvane::test
