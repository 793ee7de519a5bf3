/*
 * Builds two hot-key rows and a warning row, then keeps them in step with the hot-key service. A
 * captured key travels one way: the recorder hands it to applyCapturedConfiguration, which checks
 * it and passes it to the service. What the rows show comes back the other way, through
 * subscriptions that set the recorder, its note and the warning. The capture path writes nothing
 * to the widgets itself, so the service stays the only holder of the values. The subscriptions are
 * made last because their handlers use the widgets built before them.
 */
#include "settings/HotKeySection.h"

#include "core/Localization.h"
#include "hotkeys/HotKeyDesktopLimits.h"
#include "hotkeys/HotKeyRecorderView.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsSeparator.h"
#include "settings/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

HotKeySection::HotKeySection(GlobalHotKeyService& service, std::function<void()> refreshPermissionState,
                             QWidget* parent)
    : QWidget(parent), m_service(service), m_refreshPermissionState(std::move(refreshPermissionState)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Both recorders get a copy of this callback; the session id is what lets the service tell
    // their recordings apart.
    auto recording = [this](const HotKeyRecordingSessionID& id, bool isRecording) {
        if (isRecording) {
            m_service.beginRecordingSession(id);
        } else {
            m_service.endRecordingSession(id);
        }
    };
    // The starting value is read straight from the service. The flag given to
    // applyCapturedConfiguration is the only thing that ties a recorder to its hot key: false for
    // this one, true for the voice one.
    m_rewriteRecorder = new HotKeyRecorderView(
        m_service.configuration.get(),
        [this](const HotKeyConfiguration& captured) { applyCapturedConfiguration(captured, false); },
        recording, recorderWidth);
    m_voiceRecorder = new HotKeyRecorderView(
        m_service.voiceInputConfiguration.get(),
        [this](const HotKeyConfiguration& captured) { applyCapturedConfiguration(captured, true); },
        recording, recorderWidth);
    // Read once for the two recorders; showNote asks the service again each time it runs.
    const HotKeyEventSourceTraits traits = m_service.eventSourceTraits();
    m_rewriteRecorder->setDesktopTraits(traits);
    m_voiceRecorder->setDesktopTraits(traits);
    markSettingsControl(m_rewriteRecorder->button());
    markSettingsControl(m_voiceRecorder->button());
    m_rewriteNote = makeNote();
    m_voiceNote = makeNote();
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.general.hotkey.show_panel")),
                                           QStringLiteral("keyboard"), m_rewriteRecorder, this));
    layout->addWidget(m_rewriteNote);
    layout->addWidget(new SettingsSeparator(this));
    layout->addWidget(new SettingsPlainRow(L(QStringLiteral("voice_input.home.section_title")),
                                           QStringLiteral("mic"), m_voiceRecorder, this));
    layout->addWidget(m_voiceNote);

    m_warningSeparator = new SettingsSeparator(this);
    layout->addWidget(m_warningSeparator);
    m_warningRow = new QWidget(this);
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(12, 8, 12, 8);
    warning->setSpacing(8);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), SymbolView::Tint::warning,
                                      QSize(16, 16), 14, m_warningRow));
    m_warningLabel = new QLabel(m_warningRow);
    // The service's text describes a system problem; it is shown as it is, never as markup.
    m_warningLabel->setTextFormat(Qt::PlainText);
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setFont(SettingsLook::font(SettingsLook::Text::caption));
    setTextRole(m_warningLabel, textRole::warning);
    // The stretch gives the label all the spare width, so long text wraps there and the button
    // stays at the right edge.
    warning->addWidget(m_warningLabel, 1);
    warning->addSpacing(8);
    m_refreshButton = new QPushButton(L(QStringLiteral("mac.common.refresh")), m_warningRow);
    m_refreshButton->setFont(SettingsLook::font(SettingsLook::Text::caption));
    markSettingsControl(m_refreshButton);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a section built without the callback has a
        // button that does nothing.
        if (m_refreshPermissionState) {
            m_refreshPermissionState();
        }
    });
    warning->addWidget(m_refreshButton);
    layout->addWidget(m_warningRow);

    // Recorder and note are updated together from the same value, so the note describes the hot
    // key in the row above it.
    m_subscriptions.push_back(m_service.configuration.subscribe([this](const HotKeyConfiguration& value) {
        m_rewriteRecorder->setConfiguration(value);
        showNote(m_rewriteNote, value);
    }));
    m_subscriptions.push_back(
        m_service.voiceInputConfiguration.subscribe([this](const HotKeyConfiguration& value) {
            m_voiceRecorder->setConfiguration(value);
            showNote(m_voiceNote, value);
        }));
    m_subscriptions.push_back(m_service.registrationError.subscribe(
        [this](const std::optional<QString>& error) { showRegistrationError(error); }));
}

// Members, the subscriptions among them, are destroyed before the QWidget base deletes the child
// widgets that the handlers write to.
HotKeySection::~HotKeySection() = default;

void HotKeySection::applyCapturedConfiguration(const HotKeyConfiguration& configuration, bool voiceInput) {
    if (!GlobalHotKeyService::isAcceptableHotKey(configuration)) {
        return;
    }
    if (voiceInput) {
        m_service.updateVoiceInputConfiguration(configuration);
    } else {
        m_service.updateConfiguration(configuration);
    }
}

// The note belongs to the section, but the caller must add it to the layout. It starts hidden, and
// a hidden widget takes no room there, so a row without a note leaves no gap.
QLabel* HotKeySection::makeNote() {
    auto* note = new QLabel(this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(SettingsLook::font(SettingsLook::Text::caption));
    setTextRole(note, textRole::secondary);
    // Under the row's title: the row's margin and its symbol with the gap after it.
    note->setContentsMargins(12 + 18 + 12, 0, 12, 8);
    note->hide();
    return note;
}

// Serves both rows. With no text to show, the label is cleared as well as hidden, so no earlier
// note lingers in it.
void HotKeySection::showNote(QLabel* note, const HotKeyConfiguration& configuration) {
    const std::optional<QString> text = eitherSideNote(configuration, m_service.eventSourceTraits());
    note->setText(text.value_or(QString()));
    note->setVisible(text.has_value());
}

void HotKeySection::showRegistrationError(const std::optional<QString>& error) {
    // Kept as a flag of its own because isVisible() would also be false while the settings window
    // is hidden, and warningRow() must not depend on that. Presence decides, not content: an error
    // holding an empty string still shows the row.
    m_warningVisible = error.has_value();
    m_warningLabel->setText(error.value_or(QString()));
    m_warningRow->setVisible(m_warningVisible);
    m_warningSeparator->setVisible(m_warningVisible);
}

} // namespace quorvane
