#pragma once

// The switch-style toggle of the settings window (small size), painted in the window's colours.
// Clicking flips it and emits `toggled` as any checkable button does; `setChecked` shows a value
// without a click. Main thread only.

#include <QAbstractButton>

namespace quorvane {

class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane
