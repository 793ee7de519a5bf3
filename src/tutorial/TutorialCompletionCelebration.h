#pragma once

// What the tutorial's sidebar shows in place of the step demonstration while a task has just
// been completed and the next one waits: a green ring with a check mark that draws itself from
// its left end once (an ease-out of 0.3 s when the view comes on screen; at once with reduce
// motion) and stays drawn, over a short message. A celebration made anew starts undrawn.
//
// Main thread. The look-and-feel must outlive the view. Accessible as one element named by the
// message.

#include "tutorial/TutorialDemoProps.h"
#include "ui/Animation.h"
#include "ui/PaintedWidget.h"

#include <QPainterPath>

namespace quorvane {

// The check mark's open path in `rect`: from the left edge a little below the middle down to
// the bottom at 36 % of the width, then up to the top-right corner.
QPainterPath tutorialCheckmarkPath(const QRectF& rect);
// The first `fraction` (0 ... 1) of that path, by length.
QPainterPath trimmedTutorialCheckmark(const QRectF& rect, double fraction);

class TutorialCompletionCelebration final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr double drawDuration = 0.3;
    static constexpr double badgeSide = 64;
    static constexpr double spacing = 16;

    TutorialCompletionCelebration(LookAndFeel& look, QString text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // How much of the check is drawn now, 0 ... 1.
    double check() const { return m_check.value(now()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool isAnimating(double now) const override;
    void appearanceDidChange() override;

private:
    QString m_text;
    AnimatedValue m_check{0.0};
    bool m_started = false;
};

} // namespace quorvane
