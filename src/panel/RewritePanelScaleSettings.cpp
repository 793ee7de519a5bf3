/*
 * Keeps the panel's user scale in range between the defaults store and its observers. Loading and
 * setting both pass through the same normalisation, so neither publishes or stores an out-of-range
 * value.
 */
#include "panel/RewritePanelScaleSettings.h"

#include "platform/DefaultsDatabase.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

double normalizedPanelUserScale(double userScale) {
    // Must come before the clamp: NaN compares false with both bounds and would pass through it,
    // and infinity would become a bound instead of 1.0.
    if (!std::isfinite(userScale)) {
        return 1.0;
    }
    return std::clamp(userScale, RewritePanelScaleSettings::minimumUserScale,
                      RewritePanelScaleSettings::maximumUserScale);
}

double panelScaleFactor(double userScale) {
    return 0.75 * normalizedPanelUserScale(userScale);
}

RewritePanelScaleSettings::RewritePanelScaleSettings(std::shared_ptr<DefaultsDatabase> defaults,
                                                     QString settingsKey, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_settingsKey(std::move(settingsKey)) {
    const QJsonValue stored = m_defaults->object(m_settingsKey);
    if (stored.isUndefined()) {
        return;
    }
    const double normalized = normalizedPanelUserScale(m_defaults->doubleValue(m_settingsKey));
    m_scale.set(normalized);
    const std::optional<double> storedNumber = DefaultsDatabase::asDouble(stored);
    // A stored 2.0 is rewritten as 1.5, and a value that does not read as a number is replaced
    // too; a stored 1.2 causes no write.
    if (!storedNumber || *storedNumber != normalized) {
        m_defaults->setDouble(normalized, m_settingsKey);
    }
}

void RewritePanelScaleSettings::setScale(double value) {
    const double normalized = normalizedPanelUserScale(value);
    m_scale.setIfChanged(normalized);
    m_defaults->setDouble(normalized, m_settingsKey);
}

} // namespace quorvane
