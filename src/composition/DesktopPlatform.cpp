#include "composition/DesktopPlatform.h"

#include "composition/DisplayServer.h"
#include "platform/SessionAccessibility.h"
#include "platform/gnome/AtSpiHeldKeys.h"
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/gnome/GnomeKeybindingHotKeyEventSource.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/kde/KGlobalAccelHotKeyEventSource.h"
#include "platform/kde/KWinWindowSystem.h"
#include "platform/linux/GlobalShortcutsPortalHotKeyEventSource.h"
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
#include <algorithm>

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

// KWin's fake input on the connection KWin granted it late (see whenInputAccessArrives); a chord
// while it is still missing posts nothing and has the compositor asked again.
class LateFakeInputKeyEventPoster final : public KeyEventPoster {
public:
    LateFakeInputKeyEventPoster(std::function<WaylandConnection*()> granted, std::function<void()> askAgain)
        : m_granted(std::move(granted)), m_askAgain(std::move(askAgain)) {}

    bool postChord(const KeyChord& chord) override {
        if (!m_poster) {
            if (WaylandConnection* connection = m_granted()) {
                m_poster = KWinFakeInputKeyEventPoster::create(connection->display());
            } else {
                m_askAgain();
            }
        }
        return m_poster && m_poster->postChord(chord);
    }

private:
    std::function<WaylandConnection*()> m_granted;
    std::function<void()> m_askAgain;
    std::unique_ptr<KWinFakeInputKeyEventPoster> m_poster;
};

// How long the program's own connection waits for the compositor's first answer. KWin answers a
// program its desktop entry names only after it has hashed the program's executable (twice, on
// its main thread): 2.8 s for a build with debug information here, where a stripped one takes
// 0.1 s. A connection that gave up sooner would leave the program without a Wayland side for the
// whole session.
constexpr std::chrono::seconds firstAnswerBound{15};

// The spacing of the questions whether KWin offers fake input now: each connection costs KWin
// that hash again, during which the whole desktop waits.
constexpr std::chrono::seconds firstProbeDelay{1};
constexpr std::chrono::seconds longestProbeDelay{8};
constexpr std::chrono::seconds probingPeriod{30};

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
    : m_kind(kind), m_wayland(std::move(wayland)), m_syntheticKeys(std::make_unique<SyntheticKeyLedger>()) {
    m_accessProbe.setSingleShot(true);
    QObject::connect(&m_accessProbe, &QTimer::timeout, [this] { probeInputAccess(); });
}

DesktopPlatform::~DesktopPlatform() = default;

std::unique_ptr<DesktopPlatform> DesktopPlatform::detect() {
    if (!isWaylandSession()) {
        return std::unique_ptr<DesktopPlatform>(new DesktopPlatform(Kind::x11, nullptr));
    }
    auto wayland = WaylandConnection::open({}, firstAnswerBound);
    Kind kind = Kind::otherWayland;
    if (!swaySocket().isEmpty() && SwayIpcClient::open(swaySocket())) {
        kind = Kind::sway;
    } else if (ownsName(QStringLiteral("org.kde.KWin")) && ownsName(QStringLiteral("org.kde.kglobalaccel"))) {
        kind = Kind::kwin;
    } else if (ownsName(QString::fromLatin1(MutterRemoteDesktopSession::service)) &&
               GnomeKeybindingHotKeyEventSource::isAvailable()) {
        kind = Kind::gnome;
        // The portal takes the program's name only before any other call of ours reaches it.
        GlobalShortcutsPortalHotKeyEventSource::registerHostApplication(QDBusConnection::sessionBus(),
                                                                        QStringLiteral("quorvane"));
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

std::unique_ptr<KeyEventPoster>
DesktopPlatform::makeKeyEventPoster(const std::function<std::optional<QDBusConnection>()>& accessibilityBus) {
    if (m_kind == Kind::gnome) {
        std::unique_ptr<AtSpiHeldKeys> heldKeys;
        if (const auto bus = accessibilityBus()) {
            heldKeys = std::make_unique<AtSpiHeldKeys>(*bus);
            if (!heldKeys->start()) {
                heldKeys.reset();
            }
        }
        // Made without asking mutter first: it was on the bus when the desktop was told, and a
        // chord it does not answer reports its failure where it is posted.
        return std::make_unique<MutterRemoteDesktopKeyEventPoster>(QDBusConnection::sessionBus(),
                                                                   std::move(heldKeys));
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
    }
    if (m_kind == Kind::kwin) {
        return std::make_unique<LateFakeInputKeyEventPoster>([this] { return m_grantedInput.get(); },
                                                             [this] { startAccessProbes(); });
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
        // The desktop portal's shortcuts first (press and release, nothing written into the
        // user's settings) where the running portal serves an unsandboxed program; GNOME's custom
        // keybindings where it refuses, as GNOME 43's does. The portal source owns the fallback,
        // so the pointer kept for the instance channel's presses lives as long as it.
        if (auto gnome = GnomeKeybindingHotKeyEventSource::createIfAvailable({})) {
            m_gnomeHotKeys = gnome.get();
            return std::make_unique<GlobalShortcutsPortalHotKeyEventSource>(
                QDBusConnection::sessionBus(), std::move(gnome),
                GlobalShortcutsPortalHotKeyEventSource::Options{});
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
    m_accessArrived = std::move(arrived);
    startAccessProbes();
}

void DesktopPlatform::startAccessProbes() {
    if (m_kind != Kind::kwin || m_grantedInput || m_accessProbe.isActive() || m_probeConnection) {
        return;
    }
    m_probingSince.start();
    m_accessProbeDelay = firstProbeDelay;
    m_accessProbe.start(m_accessProbeDelay);
}

void DesktopPlatform::probeInputAccess() {
    // Never awaited: the answer may take seconds (see firstAnswerBound), and the program goes on.
    m_probeConnection = WaylandConnection::openWithoutWaiting();
    WaylandConnection* probe = m_probeConnection.get();
    if (!probe) {
        nextAccessProbe();
        return;
    }
    QObject::connect(probe, &WaylandConnection::listed, [this, probe] {
        if (offersKeyPosting(*probe)) {
            m_grantedInput = std::move(m_probeConnection);
            m_inputAccess = true;
            if (m_accessArrived) {
                m_accessArrived();
            }
            return;
        }
        nextAccessProbe();
    });
    QObject::connect(probe, &WaylandConnection::connectionLost, [this, probe] {
        if (m_probeConnection.get() == probe) {
            nextAccessProbe();
        }
    });
}

void DesktopPlatform::nextAccessProbe() {
    // Called from the probe's own signal: it goes once that has returned.
    if (m_probeConnection) {
        m_probeConnection.release()->deleteLater();
    }
    if (m_probingSince.hasExpired(std::chrono::milliseconds(probingPeriod).count())) {
        return;
    }
    m_accessProbeDelay = std::min<std::chrono::milliseconds>(m_accessProbeDelay * 2, longestProbeDelay);
    m_accessProbe.start(m_accessProbeDelay);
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
