#pragma once

// The symbol images of the history page: our own SVGs (resources/symbols/<name>.svg) drawn
// through the look-and-feel kit's SymbolImages in the palette's text colour, made once per name
// and size and kept. Main thread.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quorvane::historyPresentation {

// Our symbol by name as an icon for buttons; an empty icon for a name without an image.
QIcon symbol(const QString& name);
// The symbol as a pixmap of `side` × `side` points at the screen's scale, for labels; a null
// pixmap for a name without an image.
QPixmap symbolPixmap(const QString& name, int side);

} // namespace quorvane::historyPresentation
