#pragma once

// The small glass capsule the floating panels draw as a tooltip: the text on one line at its
// natural size (never wrapped or cut; the bubble grows to fit), medium weight, padded 10s by 5s.
// The text is shown as given (plain text, never markup); `forKey` looks a key up in the
// default table. It takes no clicks and is hidden from accessibility (the control it describes
// carries its own label). The host places it (the reset button puts it above the pointer).
//
// Main thread. s is the component scale (0.75 × the user scale).

#include "ui/PaintedWidget.h"

namespace quorvane {

class PanelTooltipBubble final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr qreal fontSize = 13.0;
    static constexpr qreal horizontalPadding = 10.0;
    static constexpr qreal verticalPadding = 5.0;

    PanelTooltipBubble(LookAndFeel& look, QString text, qreal scale, QWidget* parent = nullptr);
    static PanelTooltipBubble* forKey(LookAndFeel& look, const QString& key, qreal scale,
                                      QWidget* parent = nullptr);

    void setText(QString text);
    void setScale(qreal scale);
    const QString& text() const { return m_text; }

    static QSizeF sizeFor(const QString& text, qreal scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    qreal m_scale;
};

} // namespace quorvane
