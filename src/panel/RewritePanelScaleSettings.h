#pragma once

#include "core/Published.h"

#include <QObject>
#include <QString>
#include <memory>

namespace quorvane {

class DefaultsDatabase;

// The user's size for the floating panels: a user scale in 0.5 ... 1.5 stored as a double under
// "mac.rewritePanel.userScale"; every panel size is its design size times
// panelScaleFactor(scale) = 0.75 x the scale. Main thread.
//
// `scale` is for reading and observing (the current value first); only setScale writes it.
// `isAdjusting` is true while the user drags the settings window's scale control (the settings
// window sets it; the panel controller then resizes around a fixed centre).
class RewritePanelScaleSettings final : public QObject {
    Q_OBJECT
public:
    static inline const QString defaultSettingsKey = QStringLiteral("mac.rewritePanel.userScale");
    static constexpr double minimumUserScale = 0.5;
    static constexpr double maximumUserScale = 1.5;

    // Reads the stored scale (1.0 when none; nothing written then); a stored value that
    // normalises to something else is written back normalised.
    explicit RewritePanelScaleSettings(std::shared_ptr<DefaultsDatabase> defaults,
                                       QString settingsKey = defaultSettingsKey, QObject* parent = nullptr);

    Published<double>& scale() { return m_scale; }
    const Published<double>& scale() const { return m_scale; }
    Published<bool> isAdjusting{false};

    // Normalises, publishes only a changed value, and always stores the normalised value.
    void setScale(double value);

    const QString& settingsKey() const { return m_settingsKey; }

private:
    std::shared_ptr<DefaultsDatabase> m_defaults;
    QString m_settingsKey;
    Published<double> m_scale{1.0};
};

// A non-finite value is 1.0; anything else is clamped to 0.5 ... 1.5.
double normalizedPanelUserScale(double userScale);
// 0.75 x normalizedPanelUserScale(userScale): 0.375 ... 1.125, 0.75 by default.
double panelScaleFactor(double userScale);

} // namespace quorvane
