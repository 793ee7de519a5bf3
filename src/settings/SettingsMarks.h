#pragma once

// Re-colours the settings controls and text roles inside `subtree` for the window it now sits
// in. Controls and labels take their colours when they are marked; content that is built while
// still detached (an expandable section's rows, made the first time it opens) is marked in the
// light colours and must be refreshed once it is in its window. Main thread only.

class QWidget;

namespace quorvane {

void refreshSettingsMarks(QWidget* subtree);

} // namespace quorvane
