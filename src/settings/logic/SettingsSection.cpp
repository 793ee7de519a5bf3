/*
 * Ties each sidebar section to its raw name, title key and symbol, and reads a section back from a
 * raw name or a request. The list in allSettingsSections drives the reverse lookup, so a new
 * section needs an entry there as well as a case in each switch.
 */
#include "settings/logic/SettingsSection.h"

#include "core/Localization.h"

namespace quorvane {

const std::array<SettingsSection, 3>& allSettingsSections() {
    static const std::array<SettingsSection, 3> sections{SettingsSection::configuration,
                                                         SettingsSection::history, SettingsSection::about};
    return sections;
}

QString rawValue(SettingsSection section) {
    switch (section) {
    case SettingsSection::configuration:
        return QStringLiteral("configuration");
    case SettingsSection::history:
        return QStringLiteral("history");
    case SettingsSection::about:
        return QStringLiteral("about");
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw) {
    // Searches through rawValue instead of keeping a second table, so both directions agree. An
    // empty text matches none of the three.
    for (const auto section : allSettingsSections()) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

QString titleKey(SettingsSection section) {
    switch (section) {
    case SettingsSection::configuration:
        return QStringLiteral("mac.settings.sidebar.configuration");
    case SettingsSection::history:
        return QStringLiteral("history.title");
    case SettingsSection::about:
        return QStringLiteral("mac.settings.tab.about");
    }
    return {};
}

QString symbolName(SettingsSection section) {
    switch (section) {
    case SettingsSection::configuration:
        return QStringLiteral("slider.horizontal.3");
    case SettingsSection::history:
        return QStringLiteral("clock.arrow.circlepath");
    case SettingsSection::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

QString title(SettingsSection section) {
    return L(titleKey(section));
}

SettingsSection requestedSection(const QVariant& object) {
    // Compares the exact type instead of asking whether a conversion is possible, so a number such
    // as 1 is not turned into the history section. An empty QVariant has no valid type and also
    // ends at configuration.
    if (object.metaType() == QMetaType::fromType<SettingsSection>()) {
        return object.value<SettingsSection>();
    }
    return SettingsSection::configuration;
}

} // namespace quorvane
