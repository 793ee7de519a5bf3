/*
 * Shows the microphone selection model as a button with a drop-down menu. Any change of the device
 * list, the system default's name or the selected id runs rebuildMenu(), which sets the button's
 * text and tool tip and makes all menu entries anew. A click on an entry only calls select() on
 * the model; the new check mark and label come back through the subscriptions. Observation starts
 * when the section is shown and stops when it is hidden, and until the first showing an empty
 * device list is not taken as "no microphone".
 */
#include "settings/MicrophoneSection.h"

#include "core/Localization.h"
#include "settings/ElidedText.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SymbolView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Menu texts treat "&" as the mark of a shortcut letter; a device's name is shown as it is.
QString literalMenuText(const QString& text) {
    // "R&D mic" becomes "R&&D mic", which the menu draws as "R&D mic" with no shortcut letter.
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

// Undoes literalMenuText() exactly, even for doubled signs: "A&&B" is stored as "A&&&&B" and read
// back as "A&&B".
QString shownMenuText(const QString& actionText) {
    QString shown = actionText;
    shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return shown;
}

} // namespace

MicrophoneSection::MicrophoneSection(MicrophoneDevices& devices, DefaultsDatabase& defaults, QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<MicrophoneSelectionModel>(devices, defaults)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_button = new QPushButton;
    m_button->setFixedWidth(menuWidth);
    m_button->setAccessibleName(
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.title")));
    auto* inner = new QHBoxLayout(m_button);
    inner->setContentsMargins(10, 0, 8, 0);
    inner->setSpacing(6);
    m_label = new ElidedText(QString(), SettingsLook::font(SettingsLook::Text::body),
                             SymbolView::Tint::primary, Qt::ElideRight, m_button);
    // The label covers most of the button, so it lets the mouse through; otherwise clicks on the
    // text might not reach the button.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_label, 1);
    inner->addWidget(new SymbolView(QStringLiteral("chevron.up.chevron.down"), SymbolView::Tint::secondary,
                                    QSize(12, 14), 11, m_button));
    m_menu = new QMenu(this);
    markSettingsControl(m_button);
    markSettingsControl(m_menu);
    // The menu is made at least as wide as the button and opens 2 pixels below it. popup() returns
    // at once, and the choice arrives later through the entry's triggered signal.
    connect(m_button, &QPushButton::clicked, this, [this] {
        m_menu->setMinimumWidth(m_button->width());
        m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height() + 2)));
    });

    layout->addWidget(new SettingsPlainRow(
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.title")),
        QStringLiteral("mic.circle"), m_button, this));

    auto changed = [this](const auto&) { rebuildMenu(); };
    m_subscriptions.push_back(
        m_model->devices.subscribe(changed, Published<std::vector<MicrophoneDevice>>::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_model->systemDefaultName.subscribe(
        changed, Published<std::optional<QString>>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_model->selectedUID.subscribe(changed, Published<QString>::Delivery::ChangesOnly));
    rebuildMenu();
}

MicrophoneSection::~MicrophoneSection() {
    // The subscriptions go first, so that nothing published while observation stops can rebuild
    // the menu during destruction. Stopping is needed here too, as the section may be destroyed
    // without a hide event.
    m_subscriptions.clear();
    m_model->stopObserving();
}

void MicrophoneSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->startObserving();
    // The list is read now: an empty one means no microphone, not "not read yet".
    if (!m_listed) {
        m_listed = true;
        // An empty list that stays empty publishes no change, so the "no microphone" text would
        // not appear without this call. Later showings rely on the subscriptions.
        rebuildMenu();
    }
}

void MicrophoneSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_model->stopObserving();
}

QString MicrophoneSection::buttonText() const {
    return m_label->text();
}

void MicrophoneSection::rebuildMenu() {
    // No input device at all (none attached, or no sound server to list them): say so, rather
    // than offer a "System default" that records nothing. The same for the device voice input
    // would record from when it can be heard no more (muted, unplugged, failed).
    const bool noMicrophone = m_listed && m_model->devices.get().empty();
    // Before the first reading no current device is looked up, so neither warning can show and the
    // button has the model's ordinary label.
    const std::optional<MicrophoneDevice> current = m_listed ? m_model->currentDevice() : std::nullopt;
    const bool notWorking = current && current->condition != MicrophoneCondition::working;
    if (noMicrophone) {
        m_label->setText(LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.none")));
        m_button->setToolTip(
            LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.none_detail")));
    } else if (notWorking) {
        m_label->setText(MicrophoneSelectionModel::notWorkingLabel(current->name));
        m_button->setToolTip(MicrophoneSelectionModel::conditionDetail(current->condition));
    } else {
        m_label->setText(m_model->currentLabel());
        m_button->setToolTip(QString());
    }
    // The old entries go later: this may run inside the triggered signal of one of them.
    for (QAction* action : m_menu->actions()) {
        // Removed from the menu at once although deleted later, so that the menu and entries() do
        // not show old and new entries together. actions() returns a copy of the list, which makes
        // removal inside the loop possible.
        m_menu->removeAction(action);
        action->deleteLater();
    }
    for (auto* oldGroup : m_menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Detached from the menu so that another rebuild before the deferred deletion does not
        // find this group again.
        oldGroup->setParent(nullptr);
        oldGroup->deleteLater();
    }
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    const QString selected = m_model->selectedUID.get();
    // The id is stored in the entry for entries() and choose(), and copied into the click handler,
    // which outlives this call.
    auto add = [&](const QString& text, const QString& uid) {
        QAction* action = m_menu->addAction(literalMenuText(text));
        action->setCheckable(true);
        action->setData(uid);
        action->setChecked(uid == selected);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, uid] { m_model->select(uid); });
    };
    // An empty id stands for the system default, so this entry is checked when the selected id is
    // empty.
    add(m_model->systemDefaultLabel(), QString());
    if (m_model->isSelectionMissing()) {
        // Carries the missing device's own id, which makes it the checked entry; choosing it
        // selects the same id again.
        add(MicrophoneSelectionModel::disconnectedLabel(), selected);
    }
    if (!m_model->devices.get().empty()) {
        m_menu->addSeparator();
    }
    for (const auto& device : m_model->devices.get()) {
        add(device.condition == MicrophoneCondition::working
                ? device.name
                : MicrophoneSelectionModel::notWorkingLabel(device.name),
            device.uid);
    }
}

std::vector<MicrophoneSection::Entry> MicrophoneSection::entries() const {
    std::vector<Entry> result;
    for (QAction* action : m_menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        result.push_back({shownMenuText(action->text()), action->data().toString(), action->isChecked()});
    }
    return result;
}

// Triggers the first entry with this id, and an empty id picks the system default. An id that is
// not in the menu does nothing. The loop ends right after the trigger because that can rebuild the
// menu.
void MicrophoneSection::choose(const QString& uid) {
    for (QAction* action : m_menu->actions()) {
        if (!action->isSeparator() && action->data().toString() == uid) {
            action->trigger();
            return;
        }
    }
}

} // namespace quorvane
