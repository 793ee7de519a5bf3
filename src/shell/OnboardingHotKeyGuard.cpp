/*
 * Drops key presses aimed at one window when they match a configured hot key. The filter turns
 * each press into a virtual key code and a modifier mask, asks its sources for the current hot
 * keys and the recorder's state, and lets swallows() decide.
 */
#include "OnboardingHotKeyGuard.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quorvane {

OnboardingHotKeyGuard::OnboardingHotKeyGuard(QWidget* window, Sources sources)
    : QObject(window), m_window(window), m_sources(std::move(sources)) {
    // Key events go to the focused child widget, so a filter on the window alone would miss them;
    // the application's filter sees them before the widget does.
    QCoreApplication::instance()->installEventFilter(this);
}

OnboardingHotKeyGuard::~OnboardingHotKeyGuard() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool OnboardingHotKeyGuard::swallows(const std::vector<HotKeyConfiguration>& configurations,
                                     std::optional<std::uint32_t> keyCode, std::uint32_t storedModifiers,
                                     bool recorderActive) {
    // A key without a virtual code cannot be matched and goes through, as does every key while a
    // recorder is active.
    if (recorderActive || !keyCode) {
        return false;
    }
    for (const HotKeyConfiguration& configuration : configurations) {
        if (!configuration.keyCode || *configuration.keyCode != *keyCode) {
            continue;
        }
        // A key event does not say which side's modifier is held: the masks decide.
        const std::uint32_t wanted = configuration.modifierIdentities.empty()
                                         ? configuration.modifierFlags
                                         : storedModifierMask(configuration.modifierIdentities);
        // The masks must be equal, not just overlap: a hot key with 0x100 does not swallow the
        // same key with Ctrl and Shift held, which is 0x300.
        if (wanted == storedModifiers) {
            return true;
        }
    }
    return false;
}

std::uint32_t OnboardingHotKeyGuard::storedModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier) {
        mask |= 0x100;
    }
    if (modifiers & Qt::ShiftModifier) {
        mask |= 0x200;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= 0x800;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= 0x1000;
    }
    return mask;
}

bool OnboardingHotKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    // The type test also makes the cast below valid, since the application's filter sees objects
    // that are not widgets.
    if (event->type() != QEvent::KeyPress || !m_window || !watched->isWidgetType()) {
        return false;
    }
    if (static_cast<QWidget*>(watched)->window() != m_window.data()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<std::uint32_t> keyCode =
        m_sources.virtualKeyCode ? m_sources.virtualKeyCode(key->nativeScanCode()) : std::nullopt;
    const bool recording = m_sources.isHotKeyRecorderActive && m_sources.isHotKeyRecorderActive();
    const auto configurations =
        m_sources.configurations ? m_sources.configurations() : std::vector<HotKeyConfiguration>{};
    return swallows(configurations, keyCode, storedModifiers(key->modifiers()), recording);
}

} // namespace quorvane
