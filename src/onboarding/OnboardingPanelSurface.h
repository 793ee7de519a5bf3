#pragma once

// The floating side panel's background: a rounded rectangle (radius 18, continuous corners)
// filled with a light material and edged inside with a 0.5-point hairline, over a soft shadow
// (black at 0.06, radius 14, 4 points down). The desktop cannot blur what lies behind our
// window, so the material is a fixed translucent fill per appearance. The shadow falls outside
// the widget's rectangle, so the parent paints it (`paintShadow`) before its children; the split
// layout does.
//
// The surface is also the panel's container: content placed in it is laid out by the caller.
// Thread: main thread. The look must outlive the widget.

#include <QWidget>

namespace quorvane {

class LookAndFeel;

class OnboardingPanelSurface final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 18.0;
    static constexpr double shadowRadius = 14.0;
    static constexpr double shadowOpacity = 0.06;
    static constexpr double shadowOffsetY = 4.0;

    explicit OnboardingPanelSurface(LookAndFeel& look, QWidget* parent = nullptr);

    // The shadow of a surface occupying `rect` (in the painter's coordinates).
    static void paintShadow(QPainter& painter, const QRectF& rect);
    // The surface itself in `rect`: material and hairline.
    static void paintSurface(QPainter& painter, const QRectF& rect, const LookAndFeel& look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LookAndFeel& m_look;
};

} // namespace quorvane
