#pragma once

// The symbol images of the history page. Main thread (a stock icon needs the application's style).

#include <QIcon>
#include <QString>

namespace quorvane::historyPresentation {

// Our symbol image by name (resources/symbols/<name>.svg), or a stock icon of the style; an
// empty icon for a name neither knows.
QIcon symbol(const QString& name);

} // namespace quorvane::historyPresentation
