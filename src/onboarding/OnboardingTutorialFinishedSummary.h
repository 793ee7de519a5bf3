#pragma once

// What the tutorial's side panel shows once every task is done: a seal, the title and message,
// and the two hot keys as key caps, each on its own raised card ("Rewrite or translate" with the
// rewrite hot key, "Voice input" with the voice hot key). The seal and the title enter together
// (OnboardingReveal order 0, delay 0.12 s), then the message (order 1), then the two cards
// (order 2).
//
// Thread: main thread. The look must outlive the summary. The summary keeps no state.

#include <QString>
#include <QWidget>

namespace quorvane {

class LookAndFeel;
class OnboardingKeycaps;
class OnboardingStageHeader;

class OnboardingTutorialFinishedSummary final : public QWidget {
    Q_OBJECT
public:
    static constexpr double revealDelay = 0.12;

    // The display texts of the two hot keys (HotKeyConfiguration::displayText).
    OnboardingTutorialFinishedSummary(LookAndFeel& look, const QString& hotKeyText,
                                      const QString& voiceHotKeyText, QWidget* parent = nullptr);

    QWidget* seal() const { return m_seal; }
    OnboardingStageHeader* header() const { return m_header; }
    // The two cards, in a column that enters as one.
    QWidget* hotKeyRows() const { return m_rows; }
    OnboardingKeycaps* rewriteKeycaps() const { return m_rewriteKeycaps; }
    OnboardingKeycaps* voiceKeycaps() const { return m_voiceKeycaps; }

private:
    QWidget* m_seal = nullptr;
    OnboardingStageHeader* m_header = nullptr;
    QWidget* m_rows = nullptr;
    OnboardingKeycaps* m_rewriteKeycaps = nullptr;
    OnboardingKeycaps* m_voiceKeycaps = nullptr;
};

} // namespace quorvane
