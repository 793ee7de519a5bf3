#pragma once

// The speech input language row of the rewrite-and-translate group: a language button (240
// pixels) showing automatic detection or one of the 74 speech languages, with automatic
// detection pinned above the list. A choice is stored in the settings under
// "speech_inputLanguageCode" and closes the list; a stored code that is not offered shows as
// automatic, and nothing is written until the user chooses. Main thread only; the settings
// store must outlive the section.

#include "core/Published.h"

#include <QWidget>

namespace quorvane {

class AppSettings;
class LanguagePopUpButton;
struct LanguageChoice;

class SpeechInputLanguageSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 240;

    explicit SpeechInputLanguageSection(AppSettings& settings, QWidget* parent = nullptr);
    ~SpeechInputLanguageSection() override;

    LanguagePopUpButton* button() const { return m_button; }
    // The entry shown for the stored code.
    LanguageChoice selectedChoice() const;
    void select(const QString& id);

private:
    AppSettings& m_settings;
    LanguagePopUpButton* m_button = nullptr;
    Subscription m_subscription;
};

} // namespace quorvane
