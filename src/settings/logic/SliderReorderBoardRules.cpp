/*
 * Turns pointer positions on the slider board into a column order that can be stored. A drag keeps
 * the order it started from, and each move rebuilds the draft from that order and the current
 * target slot, so moves do not pile up on one another. offset() places the dragged column from the
 * same start order, while the other columns follow the displayed order passed in. The drop runs
 * the draft through normalizedOrder() and clears the drag.
 */
#include "settings/logic/SliderReorderBoardRules.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace quorvane {
namespace sliderboard {

// With slots 100 wide and `current` 1, a centre at 205 proposes slot 2 but the result stays 1,
// because leaving over the border at 200 takes more than 208. Going back to slot 0 takes a centre
// below 92. Without this dead zone a column held near a border would flicker between two slots.
int targetSlotIndex(int count, std::optional<int> current, double leadingX, double slotWidth) {
    const double centre = leadingX + slotWidth / 2.0;
    int proposed = static_cast<int>(std::floor(centre / slotWidth));
    // The empty board is handled first because std::clamp needs an upper bound that is not below
    // the lower one.
    proposed = count <= 0 ? 0 : std::clamp(proposed, 0, count - 1);
    if (!current || proposed == *current) {
        return proposed;
    }
    const int c = *current;
    if (proposed > c) {
        return centre > slotWidth * (c + 1) + hysteresis ? proposed : c;
    }
    return centre < slotWidth * c - hysteresis ? proposed : c;
}

QStringList normalizedOrder(const QStringList& stored) {
    QStringList result;
    for (const QString& raw : stored) {
        if (rewriteSliderDimensionFromRawValue(raw) && !result.contains(raw)) {
            result.append(raw);
        }
    }
    for (auto dimension : allRewriteSliderDimensions()) {
        if (!result.contains(rawValue(dimension))) {
            result.append(rawValue(dimension));
        }
    }
    return result;
}

std::vector<RewriteSliderDimension> displayedDimensions(const QStringList& draft,
                                                        const std::vector<RewriteSliderDimension>& stored) {
    if (draft.isEmpty()) {
        return stored;
    }
    std::vector<RewriteSliderDimension> result;
    for (const QString& raw : draft) {
        if (auto dimension = rewriteSliderDimensionFromRawValue(raw)) {
            result.push_back(*dimension);
        }
    }
    return result;
}

QStringList rawValues(const std::vector<RewriteSliderDimension>& dimensions) {
    QStringList result;
    for (auto dimension : dimensions) {
        result.append(rawValue(dimension));
    }
    return result;
}

std::optional<QStringList> hiddenAfterToggle(const QStringList& displayedIDs, const QStringList& visibleIDs,
                                             RewriteSliderDimension dimension, bool show) {
    QSet<QString> hidden;
    for (auto d : allRewriteSliderDimensions()) {
        if (!visibleIDs.contains(rawValue(d))) {
            hidden.insert(rawValue(d));
        }
    }
    if (show) {
        hidden.remove(rawValue(dimension));
    } else {
        // The count is taken before the change and ignores whether `dimension` is itself already
        // hidden.
        if (visibleIDs.size() < 2) {
            return std::nullopt;
        }
        hidden.insert(rawValue(dimension));
    }
    QStringList result;
    for (const QString& id : displayedIDs) {
        if (hidden.contains(id)) {
            result.append(id);
        }
    }
    return result;
}

} // namespace sliderboard

bool SliderBoardDrag::changed(const QString& id, double startX, double currentX, double slotWidth,
                              const QStringList& displayedIDs) {
    // The negated test turns away NaN as well as zero and negative widths.
    if (!(slotWidth > 0)) {
        return false;
    }
    if (m_dragging != id) {
        m_dragging = id;
        m_start = displayedIDs;
        m_draft = displayedIDs;
        m_pointerOffset.reset();
        m_translation = 0.0;
        const auto position = displayedIDs.indexOf(id);
        m_target = position >= 0 ? std::optional<int>(static_cast<int>(position)) : std::nullopt;
    }
    const QStringList base = m_start.isEmpty() ? displayedIDs : m_start;
    const auto i = base.indexOf(id);
    if (i < 0) {
        return false;
    }
    const double startSlotX = static_cast<double>(i) * slotWidth;
    // The grab point inside the column is fixed on the first move. With slots 100 wide, column B
    // of A B C D grabbed at 130 has offset 30; a pointer at 250 then gives leadingX 220,
    // translation 120 and target slot 2, so the order becomes A C B D.
    if (!m_pointerOffset) {
        m_pointerOffset = startX - startSlotX;
    }
    const double leadingX = currentX - *m_pointerOffset;
    m_translation = leadingX - startSlotX;
    m_target = sliderboard::targetSlotIndex(static_cast<int>(base.size()), m_target, leadingX, slotWidth);
    QStringList order = base;
    order.removeAt(i);
    order.insert(std::clamp<qsizetype>(*m_target, 0, order.size()), id);
    // Even when the order is unchanged, m_translation and m_target have been updated above, so
    // offset() still follows the pointer.
    if (order == m_draft) {
        return false;
    }
    m_draft = order;
    return true;
}

QStringList SliderBoardDrag::ended(const QStringList& displayedIDs) {
    // A stored order with duplicates or names of no dimension is never written back as it is.
    const QStringList order = sliderboard::normalizedOrder(m_draft.isEmpty() ? displayedIDs : m_draft);
    *this = SliderBoardDrag{};
    return order;
}

double SliderBoardDrag::offset(const QString& id, const QStringList& displayedIDs, double slotWidth) const {
    if (m_dragging == id) {
        const QStringList& base = m_start.isEmpty() ? displayedIDs : m_start;
        const auto i = std::max<qsizetype>(base.indexOf(id), 0);
        return static_cast<double>(i) * slotWidth + m_translation;
    }
    const auto i = std::max<qsizetype>(displayedIDs.indexOf(id), 0);
    return static_cast<double>(i) * slotWidth;
}

} // namespace quorvane
