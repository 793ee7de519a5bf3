#pragma once

// The left column of the settings window: the logo at the top, one row per section (the whole
// row takes clicks; the selected one is filled), and the account summary at the foot. It shows
// the selection it is given and reports clicks; the settings view owns the selection. The
// column keeps its width range and cannot be collapsed. Main thread only; it owns the account
// widget it is given.

#include "settings/logic/SettingsSection.h"

#include <QAbstractButton>
#include <QWidget>
#include <map>

namespace quorvane {

class SymbolView;

class SidebarNavigationRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarNavigationRow(SettingsSection section, QWidget* parent = nullptr);
    SettingsSection section() const { return m_section; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection m_section;
    SymbolView* m_symbol = nullptr;
};

// The logo block at the top of the column.
class SidebarBrandView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarBrandView(QWidget* parent = nullptr);
};

class SettingsSidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 220;
    static constexpr int idealWidth = 244;
    static constexpr int maximumWidth = 280;

    explicit SettingsSidebar(QWidget* accountSummary, QWidget* parent = nullptr);

    void setSelectedSection(SettingsSection section);
    SidebarNavigationRow* row(SettingsSection section) const { return m_rows.at(section); }
    QWidget* accountSummary() const { return m_account; }

Q_SIGNALS:
    void sectionClicked(quorvane::SettingsSection section);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::map<SettingsSection, SidebarNavigationRow*> m_rows;
    QWidget* m_account = nullptr;
};

} // namespace quorvane
