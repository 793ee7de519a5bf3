#pragma once

// How capture and replacement reach the tutorial's practice texts, which are in our own window.
// Asking this process about itself over the accessibility bus from its GUI thread would wait
// on that very thread, and a paste to ourselves through the clipboard is served inside the
// process and never seen as taken: so the focused practice editor is read and written directly.
//
//   capture      the accessibility service's reading of our own application: the focused
//                practice editor's text and selection (UTF-16 positions of its exact text);
//                without one, the service's own reading of our focused text field.
//   insertion    the composition root's insertion into our own text: the text replaces the
//                focused practice editor's selection (at the caret when nothing is selected)
//                the way typing would; false (nothing changed) without a focused practice
//                editor, so the paste goes the usual way.
//
// Thread: main thread only. The registry must outlive both functions. The capture throws
// AccessibilityTextServiceError (selectionEmpty) for a blank selection unless empty ones are
// allowed; the insertion throws nothing.

#include "textio/AccessibilityTextService.h"

#include <QString>
#include <functional>

namespace quorvane {

class PracticeTextViewRegistry;

// The practice editor in focus, read from the registry; any other field of ours goes to
// `otherFields` (the capture the composition gave the accessibility text service).
AccessibilityTextService::OwnApplicationCapture
practiceTextCapture(PracticeTextViewRegistry& practiceTexts,
                    AccessibilityTextService::OwnApplicationCapture otherFields);
std::function<bool(const QString&)> practiceTextInsertion(PracticeTextViewRegistry& practiceTexts);

} // namespace quorvane
