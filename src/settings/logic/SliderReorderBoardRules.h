#pragma once

// The rules of the rewrite slider board without its widgets: which slot a dragged column aims
// at (with an 8-pixel hysteresis at slot borders), the drag's state from first move to drop,
// the order a drop writes (always all six dimensions, each once, whatever was stored), and the
// hidden list an eye button writes. Plain values and free functions; main thread in practice,
// no state shared. Nothing here fails: events the board cannot use are ignored.

#include "shared/RewriteConfig.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace quorvane {

namespace sliderboard {

inline constexpr double hysteresis = 8.0;

// The slot under the dragged column's centre, clamped to 0 ... count-1; it moves away from
// `current` only once the centre is more than `hysteresis` past that slot's border.
int targetSlotIndex(int count, std::optional<int> current, double leadingX, double slotWidth);

// Raw values of the dimensions in `stored` that name one, each once, then the missing ones in
// slider order: always all six.
QStringList normalizedOrder(const QStringList& stored);

// The dimensions the board shows: the draft while a drag runs (unknown strings skipped), else
// the stored order (already all six).
std::vector<RewriteSliderDimension> displayedDimensions(const QStringList& draft,
                                                        const std::vector<RewriteSliderDimension>& stored);
QStringList rawValues(const std::vector<RewriteSliderDimension>& dimensions);

// The hidden list after the eye button of `dimension` asked to show or hide it; none when
// nothing may be written (hiding while fewer than two are visible). In displayed order.
std::optional<QStringList> hiddenAfterToggle(const QStringList& displayedIDs, const QStringList& visibleIDs,
                                             RewriteSliderDimension dimension, bool show);

} // namespace sliderboard

// One drag on the board, from its first move to its drop.
class SliderBoardDrag {
public:
    bool isDragging() const { return m_dragging.has_value(); }
    const std::optional<QString>& draggingID() const { return m_dragging; }
    const QStringList& draftOrderedIDs() const { return m_draft; }
    const QStringList& startOrderedIDs() const { return m_start; }
    double translationX() const { return m_translation; }
    std::optional<int> targetIndex() const { return m_target; }

    // A move of the pointer on `id`'s handle: `startX` where the drag began, `currentX` where
    // the pointer is, both in board coordinates. Returns whether the draft order changed.
    bool changed(const QString& id, double startX, double currentX, double slotWidth,
                 const QStringList& displayedIDs);
    // The order to store: the draft, else the displayed order, normalised. Resets the drag.
    QStringList ended(const QStringList& displayedIDs);

    // Left edge of a column in board coordinates.
    double offset(const QString& id, const QStringList& displayedIDs, double slotWidth) const;

private:
    std::optional<QString> m_dragging;
    QStringList m_start;
    QStringList m_draft;
    std::optional<double> m_pointerOffset;
    double m_translation = 0.0;
    std::optional<int> m_target;
};

} // namespace quorvane
