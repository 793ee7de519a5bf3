#pragma once

// The standard "us" keymap (rules evdev, model pc105) that our virtual keyboards hand to the
// compositor. Its keycodes are evdev codes + 8, so the stored vocabulary's key positions
// (NativeKeyCodes.h) name the same keys in it. Any thread; an instance is not shared between
// threads.

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace quorvane {

class UsKeymap {
public:
    UsKeymap();
    ~UsKeymap();
    UsKeymap(const UsKeymap&) = delete;
    UsKeymap& operator=(const UsKeymap&) = delete;

    // False when xkbcommon could not compile the keymap (no keyboard data on the machine).
    bool isValid() const { return m_keymap != nullptr; }
    xkb_keymap* keymap() const { return m_keymap; }
    // The keymap in the xkb v1 text format.
    std::string text() const;

    // The key that types `keysym` (an xkb keysym), as an evdev code, and whether it needs Shift.
    struct TypedKey {
        std::uint32_t evdevCode = 0;
        bool shifted = false;
    };
    std::optional<TypedKey> keyFor(std::uint32_t keysym) const;

private:
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
};

} // namespace quorvane
