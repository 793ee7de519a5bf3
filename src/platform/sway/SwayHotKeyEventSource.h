#pragma once

#include "platform/HotKeyEventSource.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <set>
#include <vector>

namespace quorvane {

class SwayIpcClient;
namespace SwayIpc {
enum class Event : std::uint32_t;
}

// Hot keys as sway bindings added at run time over the IPC socket, on the main thread (`onEvent`
// runs there too, from the socket's notifications).
//
// A chord becomes `bindsym --no-repeat <mods>+<key> nop quorvane …`: sway keeps the key from the
// focused application and reports the binding, which is handed on as the chord's key-down with
// exactly the chord's modifier identities. A lone-modifier gesture becomes a press and a
// `--release` binding of the modifier keysym ("Control_R"); sway reports the release only when
// nothing else was pressed in between, so a press without a release was a chord and must never
// complete a later tap. sway matches either side of a modifier in a chord, so a chord for Right
// Ctrl also answers Left Ctrl. A chord or gesture the user's own config binds (read from
// `get_config`) is left to it and reported as taken; a reload (which drops every runtime binding)
// adds ours again, and a change in what is taken is reported as `grabsLost`. A lost socket stops
// the source and is reported as `connectionLost`.
class SwayHotKeyEventSource final : public QObject, public HotKeyEventSource {
    Q_OBJECT
public:
    // The prefix of every command we bind; sway reports it back in the binding event.
    static inline const QString commandPrefix = QStringLiteral("nop quorvane ");

    // `socketPath` empty: $SWAYSOCK.
    explicit SwayHotKeyEventSource(QString socketPath = {});
    ~SwayHotKeyEventSource() override;

    // A source for this session when a sway IPC socket answers, else null.
    static std::unique_ptr<SwayHotKeyEventSource> createIfAvailable(QString socketPath = {});

    void setOnEvent(EventHandler handler) override;
    bool isEventTapEnabled() const override;
    void start() override;
    void stop() override;
    bool reenable() override;
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override;
    HotKeyEventSourceTraits traits() const override;
    std::vector<HotKeyModifierGesture>
    setModifierGestures(std::vector<HotKeyModifierGesture> gestures) override;

private:
    // One binding we added: what unbinds it.
    struct Binding {
        QString flags;
        QString combo;
        bool operator==(const Binding&) const = default;
    };

    void applyChords(const std::set<QString>& configured);
    void applyGestures(const std::set<QString>& configured);
    // Adds the bindings (each with its command) and returns which of them sway accepted.
    std::vector<bool> bind(const std::vector<std::pair<Binding, QString>>& bindings);
    void unbind(std::vector<Binding>& bindings);
    std::set<QString> configuredCombos();
    void onIpcEvent(SwayIpc::Event type, const QJsonObject& payload);
    void onBinding(const QString& id);
    void onReload();
    void loseConnection();
    void deliver(const HotKeyEventSourceEvent& event);

    QString m_socketPath;
    EventHandler m_onEvent;
    std::unique_ptr<SwayIpcClient> m_client;
    bool m_enabled = false;
    std::vector<HotKeyChord> m_chords;
    std::vector<HotKeyModifierGesture> m_gestures;
    std::vector<HotKeyChord> m_takenChords;
    std::vector<HotKeyModifierGesture> m_unboundGestures;
    std::vector<Binding> m_chordBindings;
    std::vector<Binding> m_gestureBindings;
    // Modifier keysyms whose press was reported and whose release was not (yet).
    std::set<QString> m_pressedGestureKeys;
};

} // namespace quorvane
