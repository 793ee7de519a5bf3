/*
 * Turns the kind of a login item failure into localized text, putting the stored path into the two
 * messages that concern the program's own file.
 */
#include "platform/LoginItems.h"

#include "core/Localization.h"

namespace quorvane {

QString LoginItemError::localizedDescription() const {
    switch (m_kind) {
    case Kind::executableMissing:
        return Localization::format(QStringLiteral("mac.launch_at_login.error.executable_missing_format"),
                                    {m_path});
    case Kind::unrepresentablePath:
        return Localization::format(QStringLiteral("mac.launch_at_login.error.unrepresentable_path_format"),
                                    {m_path});
    case Kind::unsupported:
        return L(QStringLiteral("mac.launch_at_login.error.unsupported"));
    }
    // Reached only if the kind holds a value outside the enumerators.
    return {};
}

} // namespace quorvane
