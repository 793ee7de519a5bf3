/*
 * Binds two settings switches to their models in both directions. A flip is written to the model
 * first and the switch is then set from what the model reports, so a change that did not take
 * effect falls back by itself. Values the model publishes reach the widgets through subscriptions,
 * and showing a section asks its model to read the state again. Writes from model to switch are
 * made with the switch's signals blocked; otherwise they would count as flips and go back into the
 * model.
 */
#include "settings/LaunchAtLoginSection.h"

#include "core/Localization.h"
#include "launch/DockVisibilityModel.h"
#include "launch/LaunchAtLoginModel.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsSwitch.h"
#include "settings/SymbolView.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvane {

LaunchAtLoginSection::LaunchAtLoginSection(LaunchAtLoginModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_switch = new SettingsSwitch;
    m_switch->setAccessibleName(L(QStringLiteral("mac.settings.general.launch_at_login")));
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.general.launch_at_login")),
                                           QStringLiteral("power"), m_switch, this));
    connect(m_switch, &SettingsSwitch::toggled, this, [this](bool on) {
        m_model.setEnabled(on);
        // The switch shows the status read back, not the position it was flipped to.
        refreshFromModel();
    });

    m_noteRow = new QWidget(this);
    auto* note = new QHBoxLayout(m_noteRow);
    note->setContentsMargins(12, 0, 12, 8);
    note->setSpacing(6);
    note->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), SymbolView::Tint::warning,
                                   QSize(14, 16), 12, m_noteRow),
                    0, Qt::AlignTop);
    m_note = new QLabel(m_noteRow);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setFont(SettingsLook::font(SettingsLook::Text::caption));
    setTextRole(m_note, textRole::warning);
    note->addWidget(m_note, 1);
    layout->addWidget(m_noteRow);

    // One handler serves three value types, hence the generic parameter. It ignores the value it
    // is given and reads everything afresh from the model.
    auto changed = [this](const auto&) { refreshFromModel(); };
    m_subscriptions.push_back(
        m_model.status.subscribe(changed, Published<LoginItemStatus>::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_model.isBusy.subscribe(changed, Published<bool>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_model.errorMessage.subscribe(changed, Published<std::optional<QString>>::Delivery::ChangesOnly));
    // The subscriptions above ask for changes only, so the first state is filled in by hand.
    refreshFromModel();
}

LaunchAtLoginSection::~LaunchAtLoginSection() {
    // Ended while the child widgets still exist, because the handler writes to the switch and the
    // note.
    m_subscriptions.clear();
}

void LaunchAtLoginSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A status that turns out different comes back through the subscriptions, so the widgets are
    // not touched here.
    m_model.refreshStatus();
}

void LaunchAtLoginSection::refreshFromModel() {
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_model.isOn());
    }
    // While a change is under way the switch takes no clicks, so it cannot start a second one.
    m_switch->setEnabled(!m_model.isBusy.get());
    const std::optional<QString> message = m_model.statusMessage();
    // Without a message the tool tip falls back to the status detail; the note has no such
    // fallback and its whole row, icon included, is hidden.
    m_switch->setToolTip(plainToolTip(message.value_or(m_model.statusDetail())));
    m_note->setText(message.value_or(QString()));
    m_noteRow->setVisible(message.has_value());
}

DockVisibilitySection::DockVisibilitySection(DockVisibilityModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_switch = new SettingsSwitch;
    m_switch->setAccessibleName(L(QStringLiteral("mac.settings.general.show_in_dock")));
    m_switch->setToolTip(plainToolTip(L(QStringLiteral("mac.settings.dock_visibility.help"))));
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.general.show_in_dock")),
                                           QStringLiteral("dock.rectangle"), m_switch, this));
    connect(m_switch, &SettingsSwitch::toggled, this, [this](bool shown) {
        m_model.setEnabled(shown);
        // Needed even when the model publishes nothing: if setEnabled(true) leaves isEnabled at
        // false, the switch goes back to off here.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_model.isEnabled.get());
    });
    // Follows changes that do not start at this switch.
    m_subscription = m_model.isEnabled.subscribe([this](bool shown) {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(shown);
    });
}

DockVisibilitySection::~DockVisibilitySection() {
    m_subscription.reset();
}

void DockVisibilitySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.reload();
}

} // namespace quorvane
