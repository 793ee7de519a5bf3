/*
 * Turns the outcome of an update check into the localized text shown to the user; the two outcomes
 * that name a release put the result's version into a format string.
 */
#include "launch/Updater.h"

#include "core/Localization.h"

namespace quorvane {

std::optional<QString> UpdateCheckResult::message() const {
    switch (kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::checking:
        return L(QStringLiteral("mac.settings.update.checking"));
    case Kind::upToDate:
        return Localization::format(QStringLiteral("mac.settings.update.up_to_date_format"), {version});
    case Kind::updateAvailable:
        return Localization::format(QStringLiteral("mac.settings.update.available_format"), {version});
    case Kind::failed:
        return L(QStringLiteral("mac.settings.update.check_failed"));
    }
    // Reached only if kind holds a value that is none of the enumerators.
    return std::nullopt;
}

} // namespace quorvane
