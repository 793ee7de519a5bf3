#pragma once

// A hot key drawn as a row of key caps, one cap per key, from the hot key's display text (key
// names joined by " + ", as HotKeyConfiguration::displayText gives it). Small caps stand inline
// (the tutorial's finished summary); large ones in the demonstration scenes, which also press
// them down. The row keeps its ideal size: a long key name widens its cap.
//
// Main thread. The LookAndFeel must outlive the widget. The row is one accessible element whose
// name is the display text; the caps are not elements of their own.

#include "ui/PaintedWidget.h"

#include <QString>
#include <QStringList>

namespace quorvane {

// The caps of a display text: split at every " + ", in order. A text without " + " gives one
// cap, an empty text one empty cap.
QStringList onboardingKeycapLabels(const QString& displayText);

class OnboardingKeycaps final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingKeycaps(LookAndFeel& look, QString text, bool isPressed = false, bool isLarge = false,
                      QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    bool isPressed() const { return m_isPressed; }
    // Pressed caps sit 1 point lower with a fainter, shorter shadow and a tinted fill.
    void setPressed(bool pressed);
    bool isLarge() const { return m_isLarge; }

    // Each cap's rectangle in widget coordinates, raised (before the pressed offset).
    QList<QRectF> capRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont capFont() const;

    QString m_text;
    QStringList m_labels;
    bool m_isPressed;
    bool m_isLarge;
};

} // namespace quorvane
