#pragma once

// Tells whether the pointer is over the capsule window: true once per entry, false once per
// exit. Leaving is reported only after a grace of 0.12 s, and an expanded capsule keeps the
// pointer while it stays within 10 points of the window. It watches the window's enter and
// leave events and, while the pointer is present, also looks every 0.12 s: a window that
// changes size under the pointer can lose its leave event, and the capsule must not stay
// expanded then. It never takes a click.
//
// Main thread. Owned by the capsule view; the window and the ticker outlive it. Every
// delayed check is a ticker subscription (dropped with the tracker) that holds the window
// through a QPointer.

#include "core/Published.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvane {

class FrameTicker;

class VoiceInputHoverTracker final : public QObject {
    Q_OBJECT
public:
    static constexpr double exitGrace = 0.12;
    static constexpr double expandedMargin = 10.0;

    // `pointerPosition` gives the pointer in global coordinates (the cursor, or a test's).
    VoiceInputHoverTracker(QWidget& watched, FrameTicker& ticker, std::function<QPointF()> pointerPosition,
                           std::function<void(bool)> onHoverChanged, QObject* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // Looks again on the next turn (the window moved to another place or was shown).
    void scheduleRefresh();
    // While the user drags the capsule the pointer is on it, wherever the window has got to:
    // the window follows the pointer's events a little behind the pointer itself, and a look
    // in between must not take the pointer for gone. No leave is reported while held; ending
    // the hold looks again.
    void setHeld(bool held);
    std::optional<bool> lastReportedPresence() const { return m_lastReported; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void refresh();
    void scheduleExitCheck();
    void exitCheck();
    void report(bool present);
    QRectF windowFrame() const;

    QPointer<QWidget> m_watched;
    FrameTicker& m_ticker;
    std::function<QPointF()> m_pointerPosition;
    std::function<void(bool)> m_onHoverChanged;
    bool m_expanded = false;
    bool m_held = false;
    std::optional<bool> m_lastReported;
    Subscription m_pendingRefresh;
    Subscription m_pendingExit;
};

} // namespace quorvane
