#pragma once

// One session of mutter's org.gnome.Mutter.RemoteDesktop API (private, but open to any client of
// the session bus, without a consent dialog): a virtual keyboard and pointer that go through
// mutter's normal input path. Start makes and starts it; the destructor (or stop) ends it. While a
// session lives, GNOME's top bar shows a screen-sharing indicator, and mutter also ends it when
// our bus connection goes away.
//
// Keys are evdev codes, buttons evdev button codes (0x110 = left). Each call blocks on mutter's
// answer for at most callTimeout; a call that fails (mutter gone, the session closed by the user)
// reports false and the session is ended. Main thread (of the bus connection's user).

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>

namespace quorvane {

class MutterRemoteDesktopSession {
public:
    static constexpr std::chrono::milliseconds callTimeout{2000};
    static const char* const service; // "org.gnome.Mutter.RemoteDesktop"

    ~MutterRemoteDesktopSession();
    MutterRemoteDesktopSession(const MutterRemoteDesktopSession&) = delete;
    MutterRemoteDesktopSession& operator=(const MutterRemoteDesktopSession&) = delete;

    // Whether mutter's RemoteDesktop service answers on `bus`.
    static bool isOffered(const QDBusConnection& bus);

    // A started session; none when the service does not answer or refuses.
    static std::unique_ptr<MutterRemoteDesktopSession> start(const QDBusConnection& bus);

    // The object paths of the sessions mutter has now (ours and everyone's on this bus).
    static QStringList livingSessions(const QDBusConnection& bus);

    const QString& path() const { return m_path; }
    bool isActive() const { return !m_path.isEmpty(); }

    bool key(std::uint32_t evdevCode, bool press);
    bool pointerMotionRelative(double dx, double dy);
    bool pointerButton(std::uint32_t evdevButton, bool press);

    // Ends the session; true when mutter confirmed it.
    bool stop();

private:
    MutterRemoteDesktopSession(QDBusConnection bus, QString path);
    bool call(const QString& method, const QVariantList& arguments);

    QDBusConnection m_bus;
    QString m_path;
};

} // namespace quorvane
