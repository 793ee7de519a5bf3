/*
 * These tests pin the two-way mapping between virtual key codes and X keycodes. The first runs a
 * table of known pairs through both functions and checks that codes without a partner give no
 * value. The second sweeps a whole range to show that no two virtual codes share a keycode and
 * that the reverse lookup undoes the forward one.
 */
#include "platform/NativeKeyCodes.h"

#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

TEST(NativeKeyCodes, KeysMapByPositionAndModifiersByRole) {
    struct Case {
        const char* name;
        std::uint32_t virtualKeyCode;
        std::uint32_t nativeKeycode;
    };
    const Case cases[] = {
        {"K", 40, 45},
        {"V", 9, 55},
        {"C", 8, 54},
        {"M", 46, 58},
        {"Escape", 53, 9},
        {"Return", 36, 36},
        {"Space", 49, 65},
        {"F1", 122, 67},
        {"Left Arrow", 123, 113},
        {"Keypad Enter", 76, 104},
        {"command = Left Ctrl", 55, 37},
        {"right command = Right Ctrl", 54, 105},
        {"control = Left Super", 59, 133},
        {"right control = Right Super", 62, 134},
        {"option = Left Alt", 58, 64},
        {"right option = Right Alt", 61, 108},
        {"shift", 56, 50},
        {"right shift", 60, 62},
        {"Caps Lock", 57, 66},
    };
    // Each row is checked both ways, so 55 must map to 37 and 37 back to 55.
    for (const auto& c : cases) {
        EXPECT_EQ(nativeKeycodeForVirtualKeyCode(c.virtualKeyCode), c.nativeKeycode) << c.name;
        EXPECT_EQ(virtualKeyCodeForNativeKeycode(c.nativeKeycode), c.virtualKeyCode) << c.name;
    }
    EXPECT_FALSE(nativeKeycodeForVirtualKeyCode(63)); // the function key has no X keycode
    EXPECT_FALSE(nativeKeycodeForVirtualKeyCode(1000));
    EXPECT_FALSE(virtualKeyCodeForNativeKeycode(0));
    EXPECT_FALSE(virtualKeyCodeForNativeKeycode(107)); // Print has no virtual key code
    EXPECT_FALSE(virtualKeyCodeForNativeKeycode(70000));
}

TEST(NativeKeyCodes, TheMapIsOneToOne) {
    std::set<std::uint32_t> natives;
    for (std::uint32_t code = 0; code < 128; ++code) {
        if (auto native = nativeKeycodeForVirtualKeyCode(code)) {
            EXPECT_TRUE(natives.insert(*native).second) << "virtual " << code;
            EXPECT_EQ(virtualKeyCodeForNativeKeycode(*native), code);
        }
    }
    // Codes without a keycode are skipped above, so without this floor an empty map would pass.
    EXPECT_GE(natives.size(), 110u);
}

} // namespace
} // namespace quorvane
