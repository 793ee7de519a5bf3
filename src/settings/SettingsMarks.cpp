/*
 * Runs the marking functions of SettingsLook again on the widgets that already carry a mark, and
 * repaints the rest as well.
 */
#include "settings/SettingsMarks.h"

#include "settings/SettingsLook.h"

#include <QWidget>

namespace quorvane {

void refreshSettingsMarks(QWidget* subtree) {
    QList<QWidget*> widgets = subtree->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on.
    widgets.prepend(subtree);
    for (auto* widget : widgets) {
        const QVariant role = widget->property("textRole");
        if (role.isValid()) {
            setTextRole(widget, role.toString().toLatin1().constData());
        }
        if (widget->property("settingsControl").toBool()) {
            markSettingsControl(widget);
        }
        widget->update();
    }
}

} // namespace quorvane
