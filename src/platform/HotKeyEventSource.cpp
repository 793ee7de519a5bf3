/*
 * Gives a hot-key source failure its localized text: a taken hot key has its own message, every
 * other failure shares one.
 */
#include "HotKeyEventSource.h"

#include "core/Localization.h"

namespace quorvane {

QString HotKeyEventSourceError::localizedDescription() const {
    const auto table = QStringLiteral("MacHotKey");
    if (m_failure == HotKeyEventSourceFailure::hotKeyTaken) {
        return LT(table, QStringLiteral("mac.hotkey.runtime.taken"));
    }
    return LT(table, QStringLiteral("mac.hotkey.runtime.unavailable"));
}

} // namespace quorvane
