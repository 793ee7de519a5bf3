/*
 * Lays out a centred row of vertical step sliders, one for each item, and passes their events to a
 * shared pair of handlers. setItems decides whether the existing sliders can stay or must be
 * rebuilt; scale changes, resizes and new items then end in layoutSliders, which places the
 * sliders from their current size hints.
 */
#include "panel/ui/PanelConfigurationGrid.h"

namespace quorvane {

PanelConfigurationGrid::PanelConfigurationGrid(LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_look(look) {
    setFocusPolicy(Qt::NoFocus);
    // Clicks between the columns reach the panel's background (it drags the panel).
    setAttribute(Qt::WA_NoSystemBackground);
}

void PanelConfigurationGrid::setItems(std::vector<PanelSliderItem> items) {
    // Sliders are reused when the ids match in number and order, so an update does not replace a
    // slider the user may be dragging. The sizes are compared first because this form of
    // std::equal would otherwise read past a shorter m_items.
    const bool sameColumns =
        items.size() == m_items.size() && std::equal(items.begin(), items.end(), m_items.begin(),
                                                     [](const PanelSliderItem& a, const PanelSliderItem& b) {
                                                         return a.descriptor.id == b.descriptor.id;
                                                     });
    m_items = std::move(items);
    if (sameColumns) {
        for (std::size_t i = 0; i < m_sliders.size(); ++i) {
            // Only the descriptor is passed on; a reused slider keeps the selectedIndex it was
            // built with.
            m_sliders[i]->setDescriptor(m_items[i].descriptor);
        }
        layoutSliders();
        return;
    }
    for (VerticalStepSlider* slider : m_sliders) {
        // Deleting a child widget also removes it from its parent, but m_sliders still holds the
        // dangling pointers until it is cleared below.
        delete slider;
    }
    m_sliders.clear();
    for (const PanelSliderItem& item : m_items) {
        // Handlers go through the grid, so a later setHandlers reaches every slider.
        auto* slider = new VerticalStepSlider(
            m_look, item.selectedIndex, item.descriptor, true, m_scale, std::nullopt, false,
            [this](bool interacting) {
                // A handler may be empty, and calling an empty std::function would throw.
                if (m_onInteractionChanged) {
                    m_onInteractionChanged(interacting);
                }
            },
            [this](const SliderValueLabelEvent& event) {
                if (m_onValueLabelChanged) {
                    m_onValueLabelChanged(event);
                }
            },
            this);
        slider->setObjectName(QStringLiteral("slider.") + item.descriptor.id);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        slider->show();
        m_sliders.push_back(slider);
    }
    layoutSliders();
}

void PanelConfigurationGrid::setScale(qreal scale) {
    if (qFuzzyCompare(scale, m_scale)) {
        return;
    }
    m_scale = scale;
    for (VerticalStepSlider* slider : m_sliders) {
        slider->setScale(scale);
    }
    // The size hints may change with the scale, so the sliders are placed after the last one has
    // its new scale.
    layoutSliders();
}

void PanelConfigurationGrid::setHandlers(InteractionHandler onInteractionChanged,
                                         ValueLabelHandler onValueLabelChanged) {
    m_onInteractionChanged = std::move(onInteractionChanged);
    m_onValueLabelChanged = std::move(onValueLabelChanged);
}

void PanelConfigurationGrid::bindingsChanged() {
    for (VerticalStepSlider* slider : m_sliders) {
        slider->bindingChanged();
    }
}

// The tallest slider decides the height; without sliders it is 0.
int PanelConfigurationGrid::columnsHeight() const {
    int height = 0;
    for (const VerticalStepSlider* slider : m_sliders) {
        height = std::max(height, slider->sizeHint().height());
    }
    return height;
}

void PanelConfigurationGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSliders();
}

void PanelConfigurationGrid::layoutSliders() {
    const qreal column = StepSliderMetrics::coreWidth * m_scale;
    const qreal spacing = 16 * m_scale;
    const auto count = static_cast<qreal>(m_sliders.size());
    // Three columns have two gaps between them, and std::max keeps the gap count from being -1
    // when there are none. If the row is wider than the widget, x starts below 0 and the excess is
    // split between both sides.
    const qreal total = count * column + std::max<qreal>(0, count - 1) * spacing;
    qreal x = (width() - total) / 2.0;
    for (VerticalStepSlider* slider : m_sliders) {
        const QSize hint = slider->sizeHint();
        // A slider may be wider than its column, so it is centred on it: a hint of 60 on a column
        // of 40 starts 10 to the left of x. Column spacing therefore does not depend on the hints.
        const qreal left = x + column / 2.0 - hint.width() / 2.0;
        // Tracks level at the top: a title in two lines reaches lower than its neighbours.
        slider->setGeometry(qRound(left), 0, hint.width(), hint.height());
        x += column + spacing;
    }
}

} // namespace quorvane
