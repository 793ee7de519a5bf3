/*
 * Keeps a copy of the appearance settings and signals a change only after storing a value that
 * differs, so views repainting on the signal read the new palette.
 */
#include "LookAndFeel.h"

namespace quorvane {

LookAndFeel::LookAndFeel(Appearance& appearance, const Clock& clock, FrameTicker::Mode tickerMode,
                         QObject* parent)
    : QObject(parent), m_ticker(clock, tickerMode), m_settings(appearance.current()) {
    m_appearanceSubscription = appearance.subscribe([this](const AppearanceSettings& settings) {
        if (settings == m_settings) {
            return;
        }
        m_settings = settings;
        emit appearanceChanged();
    });
}

} // namespace quorvane
