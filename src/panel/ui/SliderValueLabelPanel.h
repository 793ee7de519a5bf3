#pragma once

// The floating label of a slider drag: a small capsule with the label of the step under the
// thumb, in a tiny window of its own above the host panel, so it may reach beyond the panel's
// edges. The window is click-through (input-transparent: clicks reach whatever lies below),
// never takes the focus or activates anything, and has no frame or shadow. It bypasses the
// window manager (an override-redirect window on X11), so it is on every desktop and is
// raised above the panel and full-screen windows each time it is shown or moved.
//
// - `SliderValueLabelView`: the capsule and its text (as given: no lookup, never markup).
// - `SliderValueLabelPanel`: the window. Each host controller (rewrite panel, voice panel)
//   owns one, made with the controller and kept for its life; it routes its sliders'
//   `SliderValueLabelEvent`s to `handle` (or to `show` and `hide`).
//
// Main thread. Never fails: an empty text gives a round label 38 × scale wide and high.

#include "SliderValueLabelEvent.h"
#include "ui/PaintedWidget.h"

#include <memory>

namespace quorvane {

class SliderValueLabelView final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr qreal fontSize = 17.0;
    static constexpr qreal labelHeight = 38.0;
    static constexpr qreal horizontalPadding = 14.0;

    SliderValueLabelView(LookAndFeel& look, QString text = {}, qreal scale = 1.0, QWidget* parent = nullptr);

    void setContent(QString text, qreal scale);
    // The whole label's opacity (a host fading it out after a drag).
    void setOpacity(qreal opacity);
    // Paint on an opaque base (a window that cannot be translucent: no compositor).
    void setOpaqueBase(bool opaque);
    const QString& text() const { return m_text; }
    qreal scale() const { return m_scale; }

    // The label's size for a text and a scale: 38 × scale high; 28 × scale plus the text's width
    // (rounded up) wide, but never narrower than it is high.
    static QSizeF sizeFor(const QString& text, qreal scale);
    static void paintLabel(QPainter& painter, const QRectF& rect, const QString& text, qreal scale,
                           const PanelPalette& palette, bool opaqueBase = false);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    qreal m_scale;
    qreal m_opacity = 1.0;
    bool m_opaqueBase = false;
};

class SliderValueLabelPanel final {
public:
    // `translucent`: whether windows can blend with what lies behind (a compositor runs). When
    // not, the window is cut to the capsule's shape and painted opaque.
    explicit SliderValueLabelPanel(LookAndFeel& look, bool translucent = true);
    ~SliderValueLabelPanel();
    SliderValueLabelPanel(const SliderValueLabelPanel&) = delete;
    SliderValueLabelPanel& operator=(const SliderValueLabelPanel&) = delete;

    // Shows or moves the label: its centre goes to `screenCenter`.
    void show(const QString& text, QPointF screenCenter, qreal scale);
    void hide();
    void handle(const SliderValueLabelEvent& event);

    // The label window (hidden until the first show; never destroyed before the panel).
    QWidget* window() const;
    SliderValueLabelView* view() const { return m_view; }

private:
    std::unique_ptr<QWidget> m_window;
    SliderValueLabelView* m_view = nullptr;
    bool m_translucent;
};

} // namespace quorvane
