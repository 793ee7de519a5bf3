#pragma once

namespace quorvane {

// Where the voice controls collapse from when a session goes back to preparing: the voice
// session reports it, the control bar's thumb draws it.
enum class VoiceInputCollapseOrigin { recording, processing };

} // namespace quorvane
