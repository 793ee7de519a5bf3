#pragma once

// How a hot key reads on a desktop that binds it for the program (HotKeyEventSourceTraits): where
// the desktop answers a chord on either side's modifier, the chord is shown without the side and a
// note says so, rather than naming a side the desktop does not honour. Plain functions; the texts
// come from the string tables (main thread).

#include "hotkeys/HotKeyConfiguration.h"
#include "platform/HotKeyEventSource.h"

#include <QString>
#include <optional>

namespace quorvane {

// `configuration` as the desktop answers it: a chord's sided modifiers turned generic where the
// desktop cannot tell the sides apart; anything else unchanged.
HotKeyConfiguration answeredConfiguration(const HotKeyConfiguration& configuration,
                                          const HotKeyEventSourceTraits& traits);

// "Ctrl + K answers either Ctrl key on this desktop." for a chord that names a side the desktop
// does not honour; none otherwise.
std::optional<QString> eitherSideNote(const HotKeyConfiguration& configuration,
                                      const HotKeyEventSourceTraits& traits);

} // namespace quorvane
