#pragma once

// Keeps the user's own hot keys from reaching the text fields of the onboarding window (the
// tutorial's practice texts): a key press in that window that is one of the configured hot keys
// is dropped, unless a hot-key recorder is recording (it needs every key). Modifier-only hot
// keys never match here.
//
// Thread: main thread only. Ownership: a child of the window it guards; it filters the
// application's events while it lives. Nothing throws.

#include "hotkeys/HotKeyConfiguration.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class OnboardingHotKeyGuard final : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<std::vector<HotKeyConfiguration>()> configurations;
        std::function<bool()> isHotKeyRecorderActive;
        // The virtual key code of a native key code (the X keycode of a key event).
        std::function<std::optional<std::uint32_t>(std::uint32_t)> virtualKeyCode;
    };

    OnboardingHotKeyGuard(QWidget* window, Sources sources);
    ~OnboardingHotKeyGuard() override;

    // The rule: a key-down of `keyCode` with the modifiers `storedModifiers` held (command
    // 0x100, shift 0x200, option 0x800, control 0x1000) is swallowed when no recorder records
    // and one configuration with a key code has that key and exactly those modifiers.
    static bool swallows(const std::vector<HotKeyConfiguration>& configurations,
                         std::optional<std::uint32_t> keyCode, std::uint32_t storedModifiers,
                         bool recorderActive);
    // The stored modifier mask of Qt's modifiers (Ctrl is command, Meta is control, Alt is option).
    static std::uint32_t storedModifiers(Qt::KeyboardModifiers modifiers);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> m_window;
    Sources m_sources;
};

} // namespace quorvane
