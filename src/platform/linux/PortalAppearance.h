#pragma once

// Appearance read from the XDG desktop portal's Settings interface on the session bus:
// "org.freedesktop.appearance" "color-scheme" (1 = prefer dark) and "reduced-motion"
// (1 = reduced), and GNOME's "org.gnome.desktop.interface" "enable-animations" (false = reduce
// motion). One asynchronous ReadAll at construction, then the portal's SettingChanged signal.
//
// Main thread only. Errors: none surface; without a portal (or with a malformed answer) the
// defaults stay (light, full motion) and `ready()` still fires once. Owned by the composition
// root; the bus connection is shared, not owned.

#include "platform/Appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace quorvane {

// The raw portal values we understand, each absent until the portal names it.
struct PortalAppearanceValues {
    std::optional<quint32> colorScheme;
    std::optional<quint32> reducedMotion;
    std::optional<bool> enableAnimations;

    bool operator==(const PortalAppearanceValues&) const = default;
};

// Stores one portal setting if it is one of ours and of the documented type (variants nested
// in variants, as version 1 of Read returns them, are unwrapped). Returns whether it was taken.
bool takePortalSetting(PortalAppearanceValues& values, const QString& nameSpace, const QString& key,
                       const QVariant& value);
// Unknown colour-scheme values count as "no preference", which is light here.
AppearanceSettings appearanceFromPortalValues(const PortalAppearanceValues& values);

class PortalAppearance final : public QObject, public Appearance {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.portal.Settings");

    explicit PortalAppearance(QDBusConnection bus, QObject* parent = nullptr);

    AppearanceSettings current() const override { return m_settings.get(); }
    [[nodiscard]] Subscription subscribe(Handler handler) override;
    // Whether the first read has ended (answered or failed).
    bool hasAnswered() const { return m_answered; }

signals:
    void ready();

private slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void readAll();
    void publish();

    QDBusConnection m_bus;
    PortalAppearanceValues m_values;
    // Keys a change signal has set before the first read answered: the read is older.
    PortalAppearanceValues m_changedBeforeAnswer;
    bool m_answered = false;
    Published<AppearanceSettings> m_settings;
};

} // namespace quorvane
