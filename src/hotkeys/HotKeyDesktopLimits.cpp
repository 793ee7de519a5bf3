/*
 * Works out how a hot key is shown and described on a desktop that cannot tell left modifiers from
 * right ones. Both public functions ask the same helper first, so the shortened chord and the note
 * explaining it appear in the same cases. Neither changes its input or keeps state.
 */
#include "hotkeys/HotKeyDesktopLimits.h"

#include "core/Localization.h"

#include <QStringList>
#include <algorithm>
#include <iterator>

namespace quorvane {

namespace {

bool isSided(HotKeyModifierIdentity identity) {
    using Id = HotKeyModifierIdentity;
    switch (identity) {
    case Id::control:
    case Id::option:
    case Id::command:
    case Id::shift:
    case Id::function:
        return false;
    default:
        return true;
    }
}

// The desktop binds this chord on either side although it names one.
bool losesItsSide(const HotKeyConfiguration& configuration, const HotKeyEventSourceTraits& traits) {
    // A gesture without a key code keeps its sides in the text, even where the desktop does not
    // distinguish them.
    if (traits.distinguishesModifierSides || !configuration.keyCode) {
        return false;
    }
    return std::any_of(configuration.modifierIdentities.begin(), configuration.modifierIdentities.end(),
                       isSided);
}

} // namespace

HotKeyConfiguration answeredConfiguration(const HotKeyConfiguration& configuration,
                                          const HotKeyEventSourceTraits& traits) {
    if (!losesItsSide(configuration, traits)) {
        return configuration;
    }
    // Both sides of a family share one mask, so rightCommand gives the same value as command. With
    // the identity list left empty, nothing passed on names a side.
    return HotKeyConfiguration(configuration.keyCode, storedModifierMask(configuration.modifierIdentities),
                               {});
}

std::optional<QString> eitherSideNote(const HotKeyConfiguration& configuration,
                                      const HotKeyEventSourceTraits& traits) {
    if (!losesItsSide(configuration, traits)) {
        return std::nullopt;
    }
    // The note names sided modifiers only: rightCommand with generic shift shows both in the
    // chord, but lists just command as answering on either side.
    std::vector<HotKeyModifierIdentity> sided;
    std::copy_if(configuration.modifierIdentities.begin(), configuration.modifierIdentities.end(),
                 std::back_inserter(sided), isSided);
    const QStringList families =
        HotKeyConfiguration(std::nullopt, storedModifierMask(sided), {}).modifierDisplayNames();
    return Localization::format(QStringLiteral("mac.hotkey.recorder.either_side"),
                                {answeredConfiguration(configuration, traits).displayText(),
                                 families.join(L(QStringLiteral("mac.hotkey.recorder.either_side.or")))});
}

} // namespace quorvane
