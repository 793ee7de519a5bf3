#include "settings/SettingsSeparator.h"

#include "settings/SettingsLook.h"

#include <QPainter>

namespace quorvane {

SettingsSeparator::SettingsSeparator(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Inset like the rows' text, so the line reads as belonging to the group.
    painter.fillRect(QRect(12, 0, width() - 12, 1), SettingsLook::of(this).separator);
}

} // namespace quorvane
