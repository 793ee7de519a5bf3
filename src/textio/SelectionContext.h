#pragma once

#include "shared/VoiceInputProcessingAction.h"
#include "textio/FocusedElementSnapshot.h"

#include <QString>
#include <optional>

namespace quorvane {

// The text around the snapshot's selection, each part at most `limit` UTF-16 units and cut
// only on character (grapheme) boundaries; both parts absent unless the range is valid, lies
// on character boundaries and its text equals `selectedText` (the snapshot's own
// `selectedText` when none is given). An empty part is absent. The panel passes the trimmed
// selection, 1000 and no empty selection; voice input passes no text, 1000 and allows an
// empty selection (a caret).
VoiceInputRewriteContext selectionContext(const std::optional<QString>& selectedText,
                                          const FocusedElementSnapshot& snapshot, int limit,
                                          bool allowsEmptySelection);

} // namespace quorvane
