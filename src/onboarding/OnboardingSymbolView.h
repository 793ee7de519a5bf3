#pragma once

// A symbol of the shared set in one of the onboarding colours, in a square box sized for a
// symbol at `pointSize` and re-tinted with the appearance. Main thread; the look must outlive it.

#include "onboarding/OnboardingPalette.h"
#include "ui/PaintedWidget.h"

#include <QString>

namespace quorvane {

class OnboardingSymbolView final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingSymbolView(LookAndFeel& look, qreal pointSize, QString name, OnboardingColor color,
                         QWidget* parent = nullptr);

    void setSymbol(const QString& name, OnboardingColor color);
    const QString& symbol() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    OnboardingColor m_color;
};

} // namespace quorvane
