/*
 * Translates key codes in both directions from one table of pairs, so an edit to a pair changes
 * both directions. The first lookup that needs them expands the pairs into two arrays indexed by
 * code, and later lookups only read these. Both public functions check the range before indexing
 * and answer nothing for a key without a partner.
 */
#include "platform/NativeKeyCodes.h"

#include <array>
#include <utility>

namespace quorvane {

namespace {

// Virtual key code → Linux evdev code, by position on the keyboard. Modifiers map by role:
// command ↔ Ctrl, control ↔ Super, option ↔ Alt. The function key has no X keycode.
constexpr std::pair<std::uint32_t, std::uint32_t> virtualToEvdev[] = {
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},   {7, 45},
    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},  {15, 19},
    {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},   {23, 6},
    {24, 13},   {25, 10},   {26, 8},    {27, 12},   {28, 9},    {29, 11},   {30, 27},  {31, 24},
    {32, 22},   {33, 26},   {34, 23},   {35, 25},   {36, 28},   {37, 38},   {38, 36},  {39, 40},
    {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},  {47, 52},
    {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 97},   {55, 29},  {56, 42},
    {57, 58},   {58, 56},   {59, 125},  {60, 54},   {61, 100},  {62, 126},  {64, 187}, {65, 83},
    {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},  {76, 96},
    {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},  {85, 81},
    {86, 75},   {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},  {93, 124},
    {94, 89},   {95, 121},  {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66}, {101, 67},
    {103, 87},  {105, 183}, {106, 186}, {107, 184}, {109, 68},  {110, 127}, {111, 88}, {113, 185},
    {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},  {119, 107}, {120, 60}, {121, 109},
    {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
};

constexpr std::uint32_t evdevOffset = 8;
constexpr std::uint32_t maxNativeKeycode = 255;

// Both arrays start at -1 because 0 is itself a virtual code: the pair {0, 30} gives native 38, so
// nativeToVirtual[38] is 0 and virtualToNative[0] is 38.
struct Tables {
    std::array<std::int32_t, 256> nativeToVirtual{};
    std::array<std::int32_t, 128> virtualToNative{};
    Tables() {
        nativeToVirtual.fill(-1);
        virtualToNative.fill(-1);
        for (const auto& [virtualCode, evdev] : virtualToEvdev) {
            const std::uint32_t native = evdev + evdevOffset;
            // Keeps the native index inside its 256 slots; the highest evdev code listed, 190,
            // gives 198. The virtual code indexes its array directly, so every pair must keep it
            // below 128.
            if (native <= maxNativeKeycode) {
                nativeToVirtual[native] = static_cast<std::int32_t>(virtualCode);
                virtualToNative[virtualCode] = static_cast<std::int32_t>(native);
            }
        }
    }
};

const Tables& tables() {
    // Built on the first call; C++ runs this initialization once even when threads race here.
    static const Tables instance;
    return instance;
}

} // namespace

std::optional<std::uint32_t> virtualKeyCodeForNativeKeycode(std::uint32_t nativeKeycode) {
    if (nativeKeycode > maxNativeKeycode) {
        return std::nullopt;
    }
    const auto value = tables().nativeToVirtual[nativeKeycode];
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> nativeKeycodeForVirtualKeyCode(std::uint32_t virtualKeyCode) {
    // The size is 128, so 127 is the last code looked up. The function key, 63, is in range but
    // has no pair, so it ends at the check for a negative value.
    if (virtualKeyCode >= tables().virtualToNative.size()) {
        return std::nullopt;
    }
    const auto value = tables().virtualToNative[virtualKeyCode];
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace quorvane
