#pragma once

// A titled group of settings rows: the title above a rounded card that holds the rows. The
// title is shown as given (callers localize it). Main thread only; the group owns its content.

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvane {

class SettingsSectionGroup final : public QWidget {
    Q_OBJECT
public:
    SettingsSectionGroup(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* card() const { return m_card; }
    QWidget* content() const { return m_content; }

private:
    QLabel* m_title = nullptr;
    QWidget* m_card = nullptr;
    QWidget* m_content = nullptr;
};

// The rounded surface of a group (also used by pages that draw their own rows).
class SettingsGroupCard final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroupCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Lays `widgets` out in a column with a separator between each two; the column owns them.
QWidget* settingsRowColumn(const QList<QWidget*>& widgets, QWidget* parent = nullptr);

} // namespace quorvane
