// The stored hot-key form, on bytes from the settings file: reading never crashes, what reads
// back writes the same value again, and display and matching work on any readable value.
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/HotKeyConfiguration.h"
#include "hotkeys/HotKeyMatcher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto value = HotKeyConfiguration::decode(bytes);
    if (!value) {
        return 0;
    }
    const auto again = HotKeyConfiguration::decode(value->encoded());
    if (!again || !(*again == *value)) {
        std::abort();
    }
    (void)value->displayText();
    (void)GlobalHotKeyService::isAcceptableHotKey(*value);
    (void)value->isSameCombination(HotKeyConfiguration::defaultMain());
    HotKeyMatcher matcher(*value);
    HotKeyObservedEvent down{HotKeyObservedEvent::EventType::keyDown, value->keyCode.value_or(0),
                             value->modifierIdentities, false};
    HotKeyObservedEvent up{HotKeyObservedEvent::EventType::flagsChanged, 54, {}, false};
    (void)matcher.update(down);
    (void)matcher.update(up);
    return 0;
}
