#pragma once

#include "platform/HotKeyEventSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace quorvane {

// Hot keys through the desktop portal's org.freedesktop.portal.GlobalShortcuts, where the running
// portal serves this program, and otherwise through the fallback source it was given (on GNOME,
// the custom keybindings). The hot-key service sees this one source throughout.
//
// The portal: at construction the program names itself (registerHostApplication with
// `applicationId`). start() opens a session (CreateSession) and binds every required chord
// (BindShortcuts: the chord's id, a description and its preferred trigger); each call answers
// through its Request object's Response signal, which is subscribed before the call is sent,
// since the answer may come before the call's reply. The portal may show the user a dialog for
// the binding: the portal itself asks, so nothing here needs consent. A chord the portal left out
// of its answer, or bound to a trigger its description shows to be another, is taken;
// ShortcutsChanged (the user changed them in the desktop's settings) is read the same way.
// Activated becomes the chord's key-down with exactly the chord's modifier identities;
// Deactivated becomes the release of its modifiers (a flagsChanged with none held), the way the
// matcher sees the end of a chord. Lone modifiers cannot be bound (the trigger format has none),
// nor the function key; optional chords (Escape for a voice session) are not bound, since every
// new binding may put a dialog before the user. A session binds once: a changed chord list (a
// recorder's empty one too) closes the session and opens another.
//
// Asynchronous: start() only sends the first call. Until the portal answers, the source counts
// as running and nothing as taken; an answer that changes what is taken is reported as
// `grabsLost`, so the service asks setSuppressedChords again. A refusal (a Response other than 0,
// an error reply, no GlobalShortcuts interface, or no answer within `sessionAnswerTimeoutMs`, or
// `bindAnswerTimeoutMs` for the binding the user may be looking at) hands over to the fallback
// for the life of this source: it gets the handler, the chords and the gestures, is started
// when this source was, and from then on every call goes to it; the service is told through
// `grabsLost`. A session the portal closes is reported as `connectionLost`; reenable or the next
// start opens a new one.
//
// The session is closed at stop and at destruction; the fallback is owned and goes with the
// source. Main thread only, including `onEvent`.
class GlobalShortcutsPortalHotKeyEventSource final : public QObject, public HotKeyEventSource {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
    static inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
    static inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

    struct Options {
        // The basename of the program's desktop entry.
        QString applicationId = QStringLiteral("quorvane");
        // What the portal shows for a chord in its dialog and the desktop's settings.
        QString shortcutDescription = QStringLiteral("Quorvane");
        int sessionAnswerTimeoutMs = 10000;
        int bindAnswerTimeoutMs = 120000;
    };

    // Names the program to the portal (org.freedesktop.host.portal.Registry Register), so that
    // an unsandboxed program gets its own permissions; a frontend before 1.19 has no registry,
    // and its error is ignored. The portal takes it once per connection and only before any other
    // portal call on it: the composition calls this before anything reads the portal (the
    // appearance), and the constructor's own call then changes nothing. Does not wait.
    static void registerHostApplication(const QDBusConnection& bus, const QString& applicationId);

    // `fallback` must not be null; it is owned from here on.
    GlobalShortcutsPortalHotKeyEventSource(QDBusConnection bus, std::unique_ptr<HotKeyEventSource> fallback,
                                           Options options, QObject* parent = nullptr);
    ~GlobalShortcutsPortalHotKeyEventSource() override;

    void setOnEvent(EventHandler handler) override;
    bool isEventTapEnabled() const override;
    void start() override;
    void stop() override;
    bool reenable() override;
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override;
    HotKeyEventSourceTraits traits() const override;
    std::vector<HotKeyModifierGesture>
    setModifierGestures(std::vector<HotKeyModifierGesture> gestures) override;
    void catchUp() override;

    // Whether the portal refused and the fallback does the work now.
    bool handedOver() const { return m_handedOver; }
    // The session while one is open (empty otherwise).
    QString sessionHandle() const { return m_session; }

private Q_SLOTS:
    void requestAnswered(const QDBusMessage& message);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);
    void deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);

private:
    enum class Step : std::uint8_t { idle, creatingSession, binding, bound };

    // The chords the session binds: id -> chord, the first of those sharing an id.
    std::map<QString, HotKeyChord> bindableChords() const;
    // The required chords that cannot be bound, and, once the portal answered, those it did not
    // bind as asked.
    std::vector<HotKeyChord> takenNow() const;
    void openSession();
    void bindShortcuts();
    // Sends a portal call that answers through a Request object, listening to it first.
    void sendRequest(const QDBusMessage& call, const QString& token, int timeoutMs);
    // Closes the outstanding request (and its dialog, if any) and stops waiting for it.
    void forgetRequest();
    void stopListening();
    void closeSession();
    void takeShortcuts(const QVariant& shortcuts);
    void refuse();
    void reportIfTakenChanged();
    void deliver(const HotKeyEventSourceEvent& event);
    QString nextToken();

    QDBusConnection m_bus;
    std::unique_ptr<HotKeyEventSource> m_fallback;
    Options m_options;
    EventHandler m_onEvent;
    std::vector<HotKeyChord> m_chords;
    std::vector<HotKeyModifierGesture> m_gestures;
    bool m_started = false;
    bool m_handedOver = false;
    Step m_step = Step::idle;
    QString m_request; // the Request object we wait on, while one is outstanding
    QString m_session;
    QTimer m_answerTimer;
    int m_tokens = 0;
    // The ids the open session was asked to bind, and those its portal bound as asked.
    std::set<QString> m_asked;
    std::set<QString> m_bound;
    std::vector<HotKeyChord> m_taken;
    std::vector<HotKeyChord> m_reportedTaken;
    std::set<QString> m_pressed;
};

} // namespace quorvane
