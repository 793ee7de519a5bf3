#pragma once

// The sections of the settings window's sidebar and how a request from another window names
// one. Plain values and free functions; any thread (the titles read the string tables, which
// are safe to read from any thread). Nothing here fails: an unknown name is no section, and a
// request that names no section asks for the configuration page.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

namespace quorvane {

enum class SettingsSection { configuration, history, about };

// In sidebar order.
const std::array<SettingsSection, 3>& allSettingsSections();

// "configuration", "history", "about".
QString rawValue(SettingsSection section);
// Exactly one of the three raw values (case-sensitive); anything else is no section.
std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw);

// The string-table key of the section's title (default table) and its symbol's name.
QString titleKey(SettingsSection section);
QString symbolName(SettingsSection section);
// The localized title.
QString title(SettingsSection section);

// The section a "select this section" request asks for: the request's object when it holds a
// SettingsSection, the configuration section for anything else (nothing, a string, a number).
SettingsSection requestedSection(const QVariant& object);

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::SettingsSection)
