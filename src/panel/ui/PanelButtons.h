#pragma once

// The painted buttons of the panels' action row: the Apply capsule's title button, the
// reset-or-cancel icon button and the small close buttons. None takes the keyboard focus (the
// application the user works in keeps it), each carries its accessible name in the user's
// language, and each draws every size times its panel layout's component scale.
//
// Main thread. Parent-owned widgets; the look-and-feel must outlive them.

#include "panel/ui/PanelLayout.h"
#include "ui/PanelPalette.h"

#include <QAbstractButton>
#include <QPointF>
#include <optional>

namespace quorvane {

class LookAndFeel;

// The Apply capsule's colours.
struct PanelCapsuleButtonStyle {
    QColor enabledFill;
    QColor enabledText;
    QColor disabledFill;
    QColor disabledText;

    static PanelCapsuleButtonStyle applyButton(const PanelPalette& palette);
};

// A button painted by us: no focus, a content opacity set by its row, clicks ignored while the
// row says the action cannot run (the button itself stays enabled, as the Apply button must).
class PanelPaintedButton : public QAbstractButton {
    Q_OBJECT
public:
    PanelPaintedButton(LookAndFeel& look, QWidget* parent = nullptr);

    void setPanelLayout(PanelLayout layout);
    PanelLayout panelLayout() const { return m_layout; }
    qreal componentScale() const { return m_layout.componentScale(); }
    // Whether a click runs the action.
    void setActionEnabled(bool enabled);
    bool isActionEnabled() const { return m_actionEnabled; }
    void setContentOpacity(qreal opacity);
    qreal contentOpacity() const { return m_opacity; }

Q_SIGNALS:
    // A click while the action is enabled.
    void triggered();

protected:
    LookAndFeel& look() const { return m_look; }
    void changeEvent(QEvent* event) override;

    LookAndFeel& m_look;
    PanelLayout m_layout;
    bool m_actionEnabled = true;
    qreal m_opacity = 1.0;
};

// The title of the Apply capsule ("toolbar.tab.rewrite"): the row paints the capsule behind it.
class ActionCapsuleButton final : public PanelPaintedButton {
    Q_OBJECT
public:
    ActionCapsuleButton(LookAndFeel& look, QWidget* parent = nullptr);
    void setTitleKey(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

// The reset button, or in its cancel look the button that stops a running action. The symbol
// sits in a 48s x 40s frame at the trailing edge; the whole widget takes clicks. A pointer
// resting 0.5 s over it asks for its tooltip (the panel draws the bubble).
class PanelResetDefaultsButton final : public PanelPaintedButton {
    Q_OBJECT
public:
    static constexpr double hoverDelaySeconds = 0.5;

    PanelResetDefaultsButton(LookAndFeel& look, QWidget* parent = nullptr);
    void setShowsCancel(bool showsCancel);
    bool showsCancel() const { return m_showsCancel; }
    // The localized text of the tooltip and the accessible name.
    QString tooltipText() const;

Q_SIGNALS:
    // Where the pointer rests, measured from the button's trailing edge leftwards and from its
    // top downwards; none when it leaves or the button is clicked.
    void tooltipAnchorChanged(std::optional<QPointF> anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateTexts();

    bool m_showsCancel = false;
    Subscription m_hover;
};

// A round close button with the "xmark" symbol ("common.close").
class PanelCloseButton final : public PanelPaintedButton {
    Q_OBJECT
public:
    PanelCloseButton(LookAndFeel& look, qreal designSide, qreal designSymbolSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    qreal m_designSide;
    qreal m_designSymbolSize;
};

} // namespace quorvane
