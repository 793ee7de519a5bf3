#include "DebugLogger.h"

namespace quorvane {

// User text passes through these calls (selections, dictation, prompts): keeping entries off
// every output is what makes it safe for services to describe their events freely.
void DebugLogger::log(const QString&, std::initializer_list<DebugLogField>) const noexcept {}

void DebugLogger::log(const QString&, const std::vector<DebugLogField>&) const noexcept {}

} // namespace quorvane
