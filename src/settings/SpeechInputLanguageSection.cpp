/*
 * Puts a language button in a settings row and keeps it in step with the stored language code. A
 * pick travels one way: the button's callback calls select, which writes the setting, and the
 * setting's subscription then refreshes the button. A change of the setting made elsewhere reaches
 * the button by the same subscription.
 */
#include "settings/SpeechInputLanguageSection.h"

#include "core/Localization.h"
#include "settings/LanguagePicker.h"
#include "settings/SettingsPlainRow.h"
#include "shared/AppSettings.h"
#include "ui/PlainText.h"

#include <QVBoxLayout>

namespace quorvane {

SpeechInputLanguageSection::SpeechInputLanguageSection(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = L(QStringLiteral("settings.speech_input_language.title"));
    m_button = new LanguagePopUpButton(
        selectedChoice(), {automaticSpeechInputChoice()}, [] { return speechInputLanguageChoices(); },
        [this](const QString& id) { select(id); });
    m_button->setFixedWidth(buttonWidth);
    m_button->setAccessibleTitle(title);
    m_button->setToolTip(plainToolTip(L(QStringLiteral("settings.speech_input_language.footer"))));
    layout->addWidget(new SettingsPlainRow(title, QStringLiteral("waveform"), m_button, this));
    // The button was built from selectedChoice() just above, so changes are enough here and no
    // first delivery is needed.
    m_subscription = m_settings.speechInputLanguageCode.subscribe(
        [this](const QString&) {
            m_button->setPinned({automaticSpeechInputChoice()});
            m_button->setChoice(selectedChoice());
        },
        Published<QString>::Delivery::ChangesOnly);
}

SpeechInputLanguageSection::~SpeechInputLanguageSection() = default;

LanguageChoice SpeechInputLanguageSection::selectedChoice() const {
    const QString code = m_settings.speechInputLanguageCode.get();
    for (const auto& choice : speechInputLanguageChoices()) {
        if (choice.id == code) {
            return choice;
        }
    }
    return automaticSpeechInputChoice();
}

void SpeechInputLanguageSection::select(const QString& id) {
    // The button's text is not set here; that is the subscription's work. The list is closed here
    // and not there, so it closes even when the user picks the language already stored.
    m_settings.speechInputLanguageCode.set(id);
    m_button->setPresented(false);
}

} // namespace quorvane
