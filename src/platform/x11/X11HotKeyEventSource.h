#pragma once

#include "platform/HotKeyEventSource.h"
#include "platform/x11/SyntheticKeyLedger.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QThread>
#include <memory>
#include <mutex>

namespace quorvane {

// The session's keyboard, watched on a thread of its own over a display connection of its own.
//
// Every key is seen through XInput2 raw events (slave devices only, so each press is seen
// once, also under other clients' grabs). Only the suppressed chords are grabbed, passively and
// synchronously, with the Caps Lock and Num Lock variants; when a grab activates, the keyboard
// is either released at once (the key is kept from the focused application, which then sees no
// focus change) or the key is replayed to it. Grabs cover either side of a modifier, so a chord
// that only matches one side is replayed for the other. A grab another client already holds is
// reported as taken. Bare modifiers are never grabbed: a lone-modifier gesture is observed.
// Keys this program posts itself (XTEST device events written down in the ledger) pass untold.
// A keyboard mapping change re-reads the modifier map and grabs again.
class X11HotKeyEventSource final : public HotKeyEventSource {
public:
    static inline const QString threadLabel = QStringLiteral("com.quorvane.mac.hotkey.event-tap");

    // `displayName` empty: $DISPLAY.
    // `ledger` is the one the program's key poster writes into; it outlives the source.
    explicit X11HotKeyEventSource(SyntheticKeyLedger& ledger, QByteArray displayName = {});
    ~X11HotKeyEventSource() override;

    void setOnEvent(EventHandler handler) override;
    bool isEventTapEnabled() const override;
    void start() override;
    void stop() override;
    bool reenable() override;
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override;
    void catchUp() override;

    // The watcher thread while running (tests check its name).
    QThread* thread() const { return m_thread; }

    struct Watcher;

private:
    SyntheticKeyLedger& m_ledger;
    QByteArray m_displayName;
    EventHandler m_onEvent;
    std::vector<HotKeyChord> m_chords;
    std::shared_ptr<Watcher> m_watcher;
    QPointer<QThread> m_thread;
};

} // namespace quorvane
