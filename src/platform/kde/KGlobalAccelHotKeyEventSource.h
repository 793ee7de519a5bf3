#pragma once

#include "platform/HotKeyEventSource.h"
#include "platform/kde/KWinModifierOnlyShortcuts.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QDBusServiceWatcher;

namespace quorvane {

class KWinModifierTapReceiver;

// Hot keys on KDE Plasma: the desktop binds them and tells us when one is used.
//
// Chords are actions of our own kglobalaccel component (`doRegister`, then `setShortcut` with
// the chord's Qt key); KWin keeps the key from the focused application and the component emits
// `globalShortcutPressed`, which becomes the chord's key-down with exactly the chord's modifier
// identities. A chord kglobalaccel answers with no key (another component holds it) is taken.
// Lone-modifier gestures are KWin's modifier-only shortcuts (kwinrc, see
// KWinModifierOnlyShortcuts): a lone tap of either side of the role calls a method of ours,
// which becomes the gesture's modifiers down, then up. That edits the user's KWin settings, so
// gestures are bound only once the user consented; until then they are returned as not bound.
// The method is served under `tapServiceName`, owned while a gesture is bound; only the process
// that owns org.kde.KWin may call it.
//
// Everything is released at stop (our actions unregistered, kwinrc given back) and when the
// lists change; a run that ended without stopping is settled at the next start (kwinrc) or by
// the next registration of the same actions (kglobalaccel keeps a vanished client's keys bound
// until then or until KWin restarts).
//
// Main thread only, including `onEvent`. Each D-Bus call waits at most `callTimeoutMs`; the
// bus owner going away interrupts the source with `connectionLost`.
class KGlobalAccelHotKeyEventSource final : public QObject, public HotKeyEventSource {
    Q_OBJECT
public:
    static inline const QString tapServiceName = QStringLiteral("com.quorvane.Quorvane.ModifierTaps");
    static inline const QString tapObjectPath = QStringLiteral("/ModifierTaps");
    static inline const QString tapInterface = QStringLiteral("com.quorvane.ModifierTaps");

    struct Options {
        QString componentName = QStringLiteral("quorvane");
        QString componentFriendlyName = QStringLiteral("Quorvane");
        // kwinrc (empty: the user's) and the record of what we replaced in it.
        QString kwinrcPath;
        QString modifierShortcutRecordPath;
        int callTimeoutMs = 1000;
    };

    KGlobalAccelHotKeyEventSource(QDBusConnection bus, Options options, QObject* parent = nullptr);
    ~KGlobalAccelHotKeyEventSource() override;

    // Whether kglobalaccel answers on `bus` (a short, bounded question).
    static bool isAvailable(const QDBusConnection& bus, int timeoutMs = 1000);
    // The source when kglobalaccel answers on `bus`, else none.
    static std::unique_ptr<KGlobalAccelHotKeyEventSource> createIfAvailable(QDBusConnection bus,
                                                                            Options options);

    void setOnEvent(EventHandler handler) override;
    bool isEventTapEnabled() const override;
    void start() override;
    void stop() override;
    bool reenable() override;
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override;
    HotKeyEventSourceTraits traits() const override;
    std::vector<HotKeyModifierGesture>
    setModifierGestures(std::vector<HotKeyModifierGesture> gestures) override;

    // The user's answer to "may the program change KWin's modifier-only shortcuts". Withdrawn
    // consent gives kwinrc back at once; a granted one takes effect at the next
    // setModifierGestures (the hot-key service calls it again when it refreshes).
    void setModifierGesturesConsented(bool consented);
    bool modifierGesturesConsented() const { return m_consented; }

private Q_SLOTS:
    void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    struct Registered {
        HotKeyChord chord;
        int key = 0;
        bool bound = false;
    };

    void tapped(const QString& role);
    void busOwnerLost();
    QStringList actionId(const QString& action) const;
    // Registers one chord; true when kglobalaccel bound its key for us.
    bool bind(const QString& action, const HotKeyChord& chord, int key);
    void unbind(const QString& action);
    void unbindAll();
    std::vector<HotKeyModifierGesture> applyGestures();
    void releaseGestures();
    bool ownTapService();
    QString kwinOwner() const;

    QDBusConnection m_bus;
    Options m_options;
    EventHandler m_onEvent;
    // Between start and stop; running while kglobalaccel is there too.
    bool m_started = false;
    bool m_running = false;
    bool m_consented = false;
    std::vector<HotKeyChord> m_chords;
    std::vector<HotKeyModifierGesture> m_gestures;
    std::map<QString, Registered> m_registered;
    std::map<QString, HotKeyModifierGesture> m_boundGestures; // role -> gesture
    KWinModifierOnlyShortcuts m_modifierShortcuts;
    std::unique_ptr<KWinModifierTapReceiver> m_tapReceiver;
    bool m_ownsTapService = false;
    QDBusServiceWatcher* m_watcher = nullptr;

    friend class KWinModifierTapReceiver;
};

} // namespace quorvane
