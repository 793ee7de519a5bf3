/*
 * Turns a drag distance into a new list order: the offset is clamped, rounded to whole slots, then
 * applied to a copy of the stored list.
 */
#include "settings/logic/FavoriteLanguageOrderRules.h"

#include <algorithm>
#include <cmath>

namespace quorvane::favoriteorder {

double clampedTranslation(int index, int count, double dy, double height) {
    const double lowest = -index * height;
    // For index 1 of 5 at height 38 the offset may run from -38 to 114.
    const double highest = std::max(0, count - 1 - index) * height;
    return std::min(highest, std::max(dy, lowest));
}

int slotsMoved(double translation, double height) {
    return static_cast<int>(std::round(translation / height));
}

QStringList provisionalOrder(const QStringList& stored, int index, double dy, double height) {
    if (index < 0 || index >= stored.size()) {
        return stored;
    }
    const int count = static_cast<int>(stored.size());
    const int target =
        std::clamp(index + slotsMoved(clampedTranslation(index, count, dy, height), height), 0, count - 1);
    QStringList order = stored;
    // Takes the id out and reinserts it, so the rows between shift by one; movedByOne can swap
    // because its entries are neighbours when the step is one.
    order.move(index, target);
    return order;
}

std::optional<QStringList> movedByOne(const QStringList& ids, int index, int step) {
    const int target = index + step;
    if (index < 0 || index >= ids.size() || target < 0 || target >= ids.size()) {
        return std::nullopt;
    }
    QStringList result = ids;
    result.swapItemsAt(index, target);
    return result;
}

} // namespace quorvane::favoriteorder
