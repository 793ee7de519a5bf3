#pragma once

// Everything a painted view needs to look and move like the rest of the program, in one object
// handed to every view's constructor: the palette of the current appearance, the reduce-motion
// preference, the frame ticker that drives all animations, and the symbol images.
//
// Main thread only. One instance per program (made by the composition root from the platform's
// `Appearance` and the system clock) and one per test or demonstration scene (a
// `FixedAppearance` and a fake clock with a `Manual` ticker). It does not own the appearance or
// the clock; both must outlive it. Views connect to `appearanceChanged` and repaint.

#include "FrameTicker.h"
#include "PanelPalette.h"
#include "SymbolImages.h"
#include "platform/Appearance.h"

#include <QObject>

namespace quorvane {

class LookAndFeel final : public QObject {
    Q_OBJECT
public:
    LookAndFeel(Appearance& appearance, const Clock& clock,
                FrameTicker::Mode tickerMode = FrameTicker::Mode::Automatic, QObject* parent = nullptr);

    const AppearanceSettings& appearance() const { return m_settings; }
    const PanelPalette& palette() const { return PanelPalette::forScheme(m_settings.colorScheme); }
    bool reduceMotion() const { return m_settings.reduceMotion; }

    FrameTicker& ticker() { return m_ticker; }
    double now() const { return m_ticker.now(); }
    const SymbolImages& symbols() const { return m_symbols; }

signals:
    void appearanceChanged();

private:
    FrameTicker m_ticker;
    SymbolImages m_symbols;
    AppearanceSettings m_settings;
    Subscription m_appearanceSubscription;
};

} // namespace quorvane
