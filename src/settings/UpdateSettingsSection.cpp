/*
 * Lays out the update controls and fills them from the updater. User actions go to the controller
 * or its updater, and what is shown comes back through redraw, which runs once at construction and
 * again at each change the controller announces. The two switches write a setting and then
 * announce it, while redraw sets them with their signals blocked, so that showing a value does not
 * count as a user's change.
 */
#include "settings/UpdateSettingsSection.h"

#include "core/Localization.h"
#include "launch/UpdateController.h"
#include "platform/UrlOpener.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsSeparator.h"
#include "settings/SettingsSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// A small wrapping label for text under a row. The role sets its colour and can be replaced later,
// as redraw does for a failed check.
QLabel* caption(const char* role, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(SettingsLook::font(SettingsLook::Text::caption));
    setTextRole(label, role);
    return label;
}

} // namespace

UpdateSettingsSection::UpdateSettingsSection(UpdateController& controller, UrlOpener* opener, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_opener(opener) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString checkTitle = L(QStringLiteral("mac.settings.update.check_button"));
    m_check = new QPushButton(checkTitle);
    markSettingsControl(m_check);
    connect(m_check, &QPushButton::clicked, this, [this] {
        // Read again at the click: the updater may have become busy since the last redraw.
        if (m_controller.canCheckForUpdates.get()) {
            m_controller.checkForUpdates();
        }
    });
    layout->addWidget(
        new SettingsPlainRow(checkTitle, QStringLiteral("arrow.triangle.2.circlepath"), m_check, this));

    m_resultRow = new QWidget(this);
    auto* result = new QHBoxLayout(m_resultRow);
    result->setContentsMargins(42, 0, 12, 10);
    result->setSpacing(8);
    m_result = caption(textRole::secondary, m_resultRow);
    result->addWidget(m_result, 1);
    m_releaseNotes = new QPushButton(L(QStringLiteral("mac.settings.update.release_page")), m_resultRow);
    markSettingsControl(m_releaseNotes);
    connect(m_releaseNotes, &QPushButton::clicked, this, [this] {
        // The latest result is read at the click and not captured when the button was made, so the
        // page opened belongs to the check now shown. The kind is tested again because a newer
        // result may have replaced the available update.
        const UpdateCheckResult& latest = m_controller.updater().lastCheck().get();
        if (m_opener && latest.kind == UpdateCheckResult::Kind::updateAvailable) {
            m_opener->open(latest.releasePage);
        }
    });
    result->addWidget(m_releaseNotes, 0, Qt::AlignVCenter);
    layout->addWidget(m_resultRow);

    layout->addWidget(new SettingsSeparator(this));
    m_automaticChecks = new SettingsSwitch;
    m_automaticChecks->setAccessibleName(L(QStringLiteral("mac.settings.update.automatic_checks")));
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.update.automatic_checks")),
                                           QStringLiteral("clock.arrow.circlepath"), m_automaticChecks,
                                           this));
    connect(m_automaticChecks, &SettingsSwitch::toggled, this, [this](bool on) {
        // The updater is written before the change is announced, because redraw reads the value
        // back: in the other order the switch could be set back to the old value.
        m_controller.updater().setAutomaticallyChecksForUpdates(on);
        m_controller.announceChange();
    });

    layout->addWidget(new SettingsSeparator(this));
    m_automaticInstall = new SettingsSwitch;
    m_automaticInstall->setAccessibleName(L(QStringLiteral("mac.settings.update.automatic_install")));
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.update.automatic_install")),
                                           QStringLiteral("square.and.arrow.down"), m_automaticInstall,
                                           this));
    connect(m_automaticInstall, &SettingsSwitch::toggled, this, [this](bool on) {
        // This switch stands for the updater's automatic download setting, the same one redraw
        // reads back.
        m_controller.updater().setAutomaticallyDownloadsUpdates(on);
        m_controller.announceChange();
    });
    m_packageManagerNote = caption(textRole::secondary, this);
    m_packageManagerNote->setText(L(QStringLiteral("mac.settings.update.automatic_install_detail")));
    m_packageManagerNote->setContentsMargins(42, 0, 12, 10);
    layout->addWidget(m_packageManagerNote);

    // Connected and first drawn at the end, since redraw uses the button, both switches and the
    // result row without null checks.
    connect(&m_controller, &UpdateController::changed, this, &UpdateSettingsSection::redraw);
    redraw();
}

void UpdateSettingsSection::redraw() {
    Updater& updater = m_controller.updater();
    m_check->setEnabled(m_controller.canCheckForUpdates.get());
    {
        // Without the blockers, a value that differs from the switch would emit toggled, and its
        // handler would write the setting back and announce another change from inside this
        // redraw. The inner scope ends the blocking as soon as both switches are set.
        const QSignalBlocker checks(m_automaticChecks);
        const QSignalBlocker install(m_automaticInstall);
        m_automaticChecks->setChecked(updater.automaticallyChecksForUpdates());
        m_automaticInstall->setChecked(updater.automaticallyDownloadsUpdates());
    }
    const UpdateCheckResult& latest = updater.lastCheck().get();
    const std::optional<QString> text = latest.message();
    m_result->setText(text.value_or(QString()));
    // The role is set at every redraw, so the warning colour of a failed check goes away when the
    // next result is of another kind.
    setTextRole(m_result,
                latest.kind == UpdateCheckResult::Kind::failed ? textRole::warning : textRole::secondary);
    // Without an opener the button stays hidden even when an update is available, as a click could
    // do nothing.
    m_releaseNotes->setVisible(m_opener && latest.kind == UpdateCheckResult::Kind::updateAvailable);
    // The whole row is hidden and not just its label, so its bottom margin of 10 leaves no gap
    // when there is no message. This also hides the release page button, whatever its own
    // visibility.
    m_resultRow->setVisible(text.has_value());
}

} // namespace quorvane
