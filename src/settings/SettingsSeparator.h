#pragma once

// The hairline between two rows of a settings group. Main thread only.

#include <QWidget>

namespace quorvane {

class SettingsSeparator final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane
