#pragma once

#include "HotKeyConfiguration.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>

class QKeyEvent;

namespace quorvane {

// The capture rules of a hot-key recorder, over reduced key events: the best candidate so far,
// the non-modifier key of a pending combination while it is down, and the modifiers held.
class HotKeyCaptureState {
public:
    enum class Outcome { none, commit, cancel };
    struct Result {
        Outcome outcome = Outcome::none;
        std::optional<HotKeyConfiguration> configuration; // with commit
    };

    Result keyDown(const HotKeyKeyEvent& event);
    Result keyUp(const HotKeyKeyEvent& event);
    Result flagsChanged(const HotKeyKeyEvent& event);
    void clear();
    // False: modifiers pressed and released alone are no candidate (a desktop that cannot bind
    // them); recording goes on until a combination.
    void setAcceptsModifierGestures(bool accepts) { m_acceptsModifierGestures = accepts; }

    const std::optional<HotKeyConfiguration>& pendingConfiguration() const { return m_pending; }

private:
    Result commit();

    bool m_acceptsModifierGestures = true;
    std::optional<HotKeyConfiguration> m_pending;
    std::optional<std::uint32_t> m_heldKeyCode;
    std::set<HotKeyModifierIdentity> m_pressedModifiers;
};

// Reads the keys of its window while recording: every key event of that window is taken by an
// application-wide filter (keys of the program's other windows pass), translated to virtual key
// codes and side-exact modifier flags, and fed to HotKeyCaptureState. Escape cancels. The view
// stops recording by itself when it commits or cancels, when its window stops being active or
// is minimized, and when it leaves its window.
class KeyCaptureView final : public QWidget {
    Q_OBJECT
public:
    // Called with the captured value, or nothing when cancelled.
    using CaptureHandler = std::function<void(std::optional<HotKeyConfiguration>)>;

    explicit KeyCaptureView(QWidget* parent = nullptr);
    ~KeyCaptureView() override;

    void setOnCapture(CaptureHandler handler) { m_onCapture = std::move(handler); }
    bool isRecording() const { return m_isRecording; }
    // Starts or stops reading (no callback).
    void setRecording(bool recording);
    // See HotKeyCaptureState::setAcceptsModifierGestures.
    void setAcceptsModifierGestures(bool accepts) { m_state.setAcceptsModifierGestures(accepts); }

    // One window-system key event; true when it was consumed. Exposed so the filter and tests
    // share one path.
    bool handleKeyEvent(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateEventMonitor();
    void trackWindow();
    void finish(std::optional<HotKeyConfiguration> value);
    std::uint64_t currentFlags(Qt::KeyboardModifiers modifiers) const;

    CaptureHandler m_onCapture;
    bool m_isRecording = false;
    bool m_monitorInstalled = false;
    HotKeyCaptureState m_state;
    // Modifier keys (virtual key codes) seen going down while recording.
    std::set<std::uint32_t> m_heldModifierKeys;
    QPointer<QWidget> m_trackedWindow;
};

} // namespace quorvane
