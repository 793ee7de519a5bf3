#pragma once

#include <cstdint>

namespace quorvane {

// Whether the target application took the text we put on the clipboard for it.
enum class PasteOutcome : std::uint8_t { consumed, notConsumed };

} // namespace quorvane
