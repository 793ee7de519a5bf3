#pragma once

// The capture of this program's own text fields (the settings window's, the dialogs'), which the
// accessibility bus does not read for us: the focused QLineEdit, QTextEdit or QPlainTextEdit of
// the application, handed to the accessibility text service by the composition root, so that
// the capture library itself needs no widgets.

#include "textio/FocusedElementSnapshot.h"

namespace quorvane {

// The focused text widget of this program, with its selection (or caret) in UTF-16 units.
// Throws AccessibilityTextServiceError: secureTextField for a password field,
// focusedElementUnavailable without a text widget in focus, selectionEmpty for a blank
// selection unless `allowsEmptySelection`. Main thread.
FocusedElementSnapshot captureOwnTextField(bool allowsEmptySelection);

} // namespace quorvane
