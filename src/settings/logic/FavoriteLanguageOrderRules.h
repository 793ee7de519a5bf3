#pragma once

// How the favourite translation languages are reordered, without widgets: a dragged row's
// clamped offset (never above the first slot or below the last), the slots it has moved
// (halves away from zero, so 19 of 38 pixels is a slot and 18 is not), the provisional order
// (always from the stored order), and a one-step move (context menu, accessibility).
// Free functions; any thread; nothing fails.

#include <QStringList>
#include <optional>

namespace quorvane::favoriteorder {

inline constexpr double rowHeight = 38.0;

// The drag's vertical offset for the row at `index` of `count`, clamped to the list.
double clampedTranslation(int index, int count, double dy, double height = rowHeight);
// Slots a clamped translation moves the row.
int slotsMoved(double translation, double height = rowHeight);
// `stored` with the id at `index` moved by the drag `dy`.
QStringList provisionalOrder(const QStringList& stored, int index, double dy, double height = rowHeight);
// `ids` with the entries at `index` and `index + step` swapped; none when that leaves the list.
std::optional<QStringList> movedByOne(const QStringList& ids, int index, int step);

} // namespace quorvane::favoriteorder
