#include "composition/DesktopPlatform.h"

#include "composition/DisplayServer.h"
#include "platform/SessionAccessibility.h"
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/gnome/GnomeKeybindingHotKeyEventSource.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/kde/KGlobalAccelHotKeyEventSource.h"
#include "platform/kde/KWinWindowSystem.h"
#include "platform/sway/SwayHotKeyEventSource.h"
#include "platform/sway/SwayIpcClient.h"
#include "platform/sway/SwayWindowSystem.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/KWinFakeInputKeyEventPoster.h"
#include "platform/wayland/VirtualKeyboardKeyEventPoster.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/x11/EwmhFloatingWindowSupport.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/SyntheticKeyLedger.h"
#include "platform/x11/X11HotKeyEventSource.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyEventPoster.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

namespace quorvane {

namespace {

// A desktop that gives the program no way to see its hot keys: the state says so at once.
class UnavailableHotKeyEventSource final : public HotKeyEventSource {
public:
    void setOnEvent(EventHandler) override {}
    bool isEventTapEnabled() const override { return false; }
    void start() override { throw HotKeyEventSourceError(HotKeyEventSourceFailure::eventTapUnavailable); }
    void stop() override {}
    bool reenable() override { return false; }
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord>) override { return {}; }
    // Nothing can be bound here: the recorder offers no lone modifiers.
    HotKeyEventSourceTraits traits() const override { return {false, true, false, false}; }
};

// KWin's fake input on a connection of its own, opened at the first chord when the program's
// connection was refused it (see whenInputAccessArrives); at most one attempt a second.
class LateFakeInputKeyEventPoster final : public KeyEventPoster {
public:
    bool postChord(const KeyChord& chord) override {
        if (!m_poster && (!m_lastAttempt.isValid() || m_lastAttempt.hasExpired(1000))) {
            m_lastAttempt.start();
            m_connection = WaylandConnection::open({}, std::chrono::milliseconds(500));
            if (m_connection) {
                m_poster = KWinFakeInputKeyEventPoster::create(m_connection->display());
            }
        }
        return m_poster && m_poster->postChord(chord);
    }

private:
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<KWinFakeInputKeyEventPoster> m_poster;
    QElapsedTimer m_lastAttempt;
};

// Asked of the bus itself, not of KWin: a compositor busy with our own windows as we start may
// answer its own calls late.
bool ownsName(const QString& name) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

QString swaySocket() {
    return qEnvironmentVariable("SWAYSOCK");
}

} // namespace

DesktopPlatform::DesktopPlatform(Kind kind, std::unique_ptr<WaylandConnection> wayland)
    : m_kind(kind), m_wayland(std::move(wayland)), m_syntheticKeys(std::make_unique<SyntheticKeyLedger>()) {}

DesktopPlatform::~DesktopPlatform() = default;

std::unique_ptr<DesktopPlatform> DesktopPlatform::detect() {
    if (!isWaylandSession()) {
        return std::unique_ptr<DesktopPlatform>(new DesktopPlatform(Kind::x11, nullptr));
    }
    auto wayland = WaylandConnection::open();
    Kind kind = Kind::otherWayland;
    if (!swaySocket().isEmpty() && SwayIpcClient::open(swaySocket())) {
        kind = Kind::sway;
    } else if (ownsName(QStringLiteral("org.kde.KWin")) && ownsName(QStringLiteral("org.kde.kglobalaccel"))) {
        kind = Kind::kwin;
    } else if (ownsName(QString::fromLatin1(MutterRemoteDesktopSession::service)) &&
               GnomeKeybindingHotKeyEventSource::isAvailable()) {
        kind = Kind::gnome;
    }
    return std::unique_ptr<DesktopPlatform>(new DesktopPlatform(kind, std::move(wayland)));
}

std::unique_ptr<Pasteboard> DesktopPlatform::makePasteboard() {
    if (m_wayland && m_kind != Kind::gnome) {
        if (auto dataControl = DataControlPasteboard::create(*m_wayland)) {
            return dataControl;
        }
    }
    // X11, and XWayland's clipboard where the compositor offers nothing better: mutter keeps it
    // in step with its own, asking for the data itself when a Wayland client reads.
    return std::make_unique<X11Pasteboard>(m_kind == Kind::gnome ? X11Pasteboard::Requestors::bridged
                                                                 : X11Pasteboard::Requestors::named);
}

std::unique_ptr<KeyEventPoster> DesktopPlatform::makeKeyEventPoster() {
    if (m_kind == Kind::gnome) {
        // Made without asking mutter first: it was on the bus when the desktop was told, and a
        // chord it does not answer reports its failure where it is posted.
        return std::make_unique<MutterRemoteDesktopKeyEventPoster>(QDBusConnection::sessionBus());
    }
    if (m_wayland) {
        if (auto keyboard = VirtualKeyboardKeyEventPoster::create(m_wayland->display())) {
            return keyboard;
        }
        // KWin offers its fake input only to a program its desktop entry names (the package
        // installs one; scripts/run writes one for a build).
        if (auto fakeInput = KWinFakeInputKeyEventPoster::create(m_wayland->display())) {
            return fakeInput;
        }
        if (m_kind == Kind::kwin) {
            return std::make_unique<LateFakeInputKeyEventPoster>();
        }
    }
    return std::make_unique<XTestKeyEventPoster>(*m_syntheticKeys);
}

std::unique_ptr<WindowSystem>
DesktopPlatform::makeWindowSystem(const std::function<std::optional<QDBusConnection>()>& accessibilityBus) {
    switch (m_kind) {
    case Kind::sway:
        if (auto sway = SwayWindowSystem::createIfAvailable(swaySocket())) {
            return sway;
        }
        break;
    case Kind::kwin:
        return std::make_unique<KWinWindowSystem>(QDBusConnection::sessionBus());
    case Kind::gnome:
        if (const auto bus = accessibilityBus()) {
            auto atSpi = std::make_unique<AtSpiWindowSystem>(*bus);
            if (atSpi->start()) {
                return atSpi;
            }
        }
        // Without the accessibility bus only XWayland's windows can be told.
        break;
    case Kind::x11:
    case Kind::otherWayland:
        break;
    }
    return std::make_unique<EwmhWindowSystem>();
}

std::unique_ptr<FloatingWindowSupport> DesktopPlatform::makeFloatingWindowSupport() {
    return std::make_unique<EwmhFloatingWindowSupport>(m_kind == Kind::x11
                                                           ? EwmhFloatingWindowSupport::Server::x11
                                                           : EwmhFloatingWindowSupport::Server::xwayland);
}

std::unique_ptr<HotKeyEventSource> DesktopPlatform::makeHotKeyEventSource() {
    switch (m_kind) {
    case Kind::x11:
        return std::make_unique<X11HotKeyEventSource>(*m_syntheticKeys);
    case Kind::sway:
        if (auto sway = SwayHotKeyEventSource::createIfAvailable(swaySocket())) {
            return sway;
        }
        break;
    case Kind::kwin:
        if (auto kde = KGlobalAccelHotKeyEventSource::createIfAvailable(QDBusConnection::sessionBus(), {})) {
            m_kdeHotKeys = kde.get();
            m_kdeHotKeys->setModifierGesturesConsented(m_settingsConsent);
            return kde;
        }
        break;
    case Kind::gnome:
        // The one place a GNOME hot-key source is chosen: a source that needs no settings of the
        // user's (the desktop portal's shortcuts, where they work) would be tried before this one.
        if (auto gnome = GnomeKeybindingHotKeyEventSource::createIfAvailable({})) {
            m_gnomeHotKeys = gnome.get();
            return gnome;
        }
        break;
    case Kind::otherWayland:
        break;
    }
    return std::make_unique<UnavailableHotKeyEventSource>();
}

bool DesktopPlatform::hasInputAccess() {
    if (m_kind == Kind::x11) {
        return hasSessionInputAccess();
    }
    if (!m_inputAccess && m_kind == Kind::gnome) {
        // mutter is the compositor: its service lasts as long as the session.
        m_inputAccess = ownsName(QString::fromLatin1(MutterRemoteDesktopSession::service));
    }
    if (!m_inputAccess) {
        // Asked once of the program's own connection: what the compositor offers a connection
        // does not change while it lasts (KWin's later offers come through whenInputAccessArrives).
        m_inputAccess = m_kind != Kind::otherWayland && m_wayland && offersKeyPosting(*m_wayland);
    }
    return *m_inputAccess;
}

bool DesktopPlatform::offersKeyPosting(const WaylandConnection& connection) const {
    return connection.hasGlobal(u"zwp_virtual_keyboard_manager_v1") ||
           connection.hasGlobal(u"org_kde_kwin_fake_input");
}

void DesktopPlatform::whenInputAccessArrives(std::function<void()> arrived) {
    if (m_kind != Kind::kwin || hasInputAccess()) {
        return;
    }
    m_accessProbesLeft = 30;
    m_accessProbe.setInterval(std::chrono::seconds(1));
    QObject::connect(&m_accessProbe, &QTimer::timeout, [this, arrived = std::move(arrived)] {
        const auto probe = WaylandConnection::open({}, std::chrono::milliseconds(500));
        if (probe && offersKeyPosting(*probe)) {
            m_inputAccess = true;
            m_accessProbe.stop();
            arrived();
        } else if (--m_accessProbesLeft <= 0) {
            m_accessProbe.stop();
        }
    });
    m_accessProbe.start();
}

DesktopPlatform::SettingsConsent DesktopPlatform::settingsConsent() const {
    switch (m_kind) {
    case Kind::kwin:
        return SettingsConsent::kwinModifierTap;
    case Kind::gnome:
        return SettingsConsent::gnomeKeybindings;
    case Kind::x11:
    case Kind::sway:
    case Kind::otherWayland:
        break;
    }
    return SettingsConsent::none;
}

void DesktopPlatform::setSettingsConsent(bool consented) {
    m_settingsConsent = consented;
    if (m_kdeHotKeys) {
        m_kdeHotKeys->setModifierGesturesConsented(consented);
    }
}

bool DesktopPlatform::deliverHotKeyActivation(const QString& id) {
    return m_gnomeHotKeys && m_gnomeHotKeys->deliverActivation(id);
}

} // namespace quorvane
