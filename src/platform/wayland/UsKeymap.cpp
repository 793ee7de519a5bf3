/*
 * Compiles one fixed "us" keymap at construction and then answers from it, either as text or by
 * searching it for the key that types a keysym; a failed compile leaves the keymap null, and those
 * answers come back empty.
 */
#include "platform/wayland/UsKeymap.h"

#include <cstdlib>
#include <xkbcommon/xkbcommon.h>

namespace quorvane {

namespace {
constexpr std::uint32_t evdevOffset = 8;
}

UsKeymap::UsKeymap() : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (!m_context) {
        return;
    }
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    m_keymap = xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

UsKeymap::~UsKeymap() {
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::string UsKeymap::text() const {
    if (!m_keymap) {
        return {};
    }
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) {
        return {};
    }
    std::string result(text);
    // xkbcommon allocates the string with malloc and leaves it to the caller, hence free() once it
    // is copied.
    free(text);
    return result;
}

// The level loop is the outer one, so a key that types the keysym unshifted wins over a shifted
// one. For keysym 0x41 (A), level 0 finds nothing and level 1 stops at xkb keycode 38, giving
// evdev code 30 with Shift.
std::optional<UsKeymap::TypedKey> UsKeymap::keyFor(std::uint32_t keysym) const {
    if (!m_keymap) {
        return std::nullopt;
    }
    // Level 0 is the plain key, level 1 the shifted one, in every key type "us" uses.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap);
             ++code) {
            // Guards the unsigned subtraction below: keycode 7 would wrap to a huge evdev code.
            if (code < evdevOffset) {
                continue;
            }
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, level, &syms);
            if (count == 1 && syms[0] == keysym) {
                return TypedKey{code - evdevOffset, level == 1};
            }
        }
    }
    return std::nullopt;
}

} // namespace quorvane
