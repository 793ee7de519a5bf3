#pragma once

// The row of vertical step sliders of the rewrite panel and the voice input panel: one column
// per item, in the items' order, 16s apart, bottom-aligned and centred in the width it gets (so
// fewer columns stay in the middle). It keeps no state of its own; each slider keeps its own.
//
// Main thread. Parent-owned; the look-and-feel must outlive it.

#include "panel/ui/PanelLayout.h"
#include "panel/ui/VerticalStepSlider.h"

#include <QWidget>
#include <vector>

namespace quorvane {

class PanelConfigurationGrid final : public QWidget {
    Q_OBJECT
public:
    using InteractionHandler = VerticalStepSlider::InteractionHandler;
    using ValueLabelHandler = VerticalStepSlider::ValueLabelHandler;

    PanelConfigurationGrid(LookAndFeel& look, QWidget* parent = nullptr);

    // Rebuilds the sliders when the columns (their ids and order) change; otherwise keeps them
    // and refreshes their descriptors and bindings.
    void setItems(std::vector<PanelSliderItem> items);
    // The component scale s.
    void setScale(qreal scale);
    void setHandlers(InteractionHandler onInteractionChanged, ValueLabelHandler onValueLabelChanged);
    // The bound values changed elsewhere (reset to defaults): every thumb glides to its value.
    void bindingsChanged();

    const std::vector<VerticalStepSlider*>& sliders() const { return m_sliders; }
    // Height of the columns (the tallest slider).
    int columnsHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSliders();

    LookAndFeel& m_look;
    std::vector<PanelSliderItem> m_items;
    std::vector<VerticalStepSlider*> m_sliders;
    qreal m_scale = 0.75;
    InteractionHandler m_onInteractionChanged;
    ValueLabelHandler m_onValueLabelChanged;
};

} // namespace quorvane
