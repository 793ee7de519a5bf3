/*
 * Drives an OnboardingTutorialModel in tests by sending events through a real event centre and
 * recording the analytics it reports. The fixture builds the model on its own centre and recorder,
 * and its helpers send the event sequences of whole user actions. A test calls those helpers, then
 * inspects the model or takes the recorded lines.
 */
#pragma once

#include "tutorial/OnboardingTutorialModel.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace quorvane::test {

// What the model reported to analytics, as "event step" lines.
struct RecordedAnalytics {
    std::vector<QString> lines;

    OnboardingTutorialModel::Capture capture() {
        // The callback holds a pointer to this recorder, so the recorder must stay in place and
        // outlive whatever calls it.
        return [this](AnalyticsEvent event, std::optional<AnalyticsSurface> surface,
                      const AnalyticsProperties& properties) {
            QString line =
                rawValue(event) + QLatin1Char(' ') + properties.value(QStringLiteral("step")).toString();
            // An absent surface also differs from macMenuBar, so it gets the mark too and breaks a
            // comparison with the expected line.
            if (surface != AnalyticsSurface::macMenuBar) {
                line += QStringLiteral(" (wrong surface)");
            }
            lines.push_back(line);
        };
    }
    // Empties the record as it returns it, so each call yields only the lines since the previous
    // one.
    std::vector<QString> take() { return std::exchange(lines, {}); }
};

// An English program and user.
inline TutorialLocale englishLocale() {
    return {{QStringLiteral("en")}, {QStringLiteral("en-US")}};
}

struct TutorialModelFixture {
    explicit TutorialModelFixture(
        OnboardingTutorialPresentationMode mode = OnboardingTutorialPresentationMode::onboarding,
        QStringList favorites = {}, TutorialLocale locale = englishLocale())
        : model(std::make_unique<OnboardingTutorialModel>(center, mode, false, std::move(favorites),
                                                          analytics.capture(), std::move(locale))) {}

    // Delivery is synchronous: receivers have run by the time this returns, so a test can check
    // results at once.
    void send(const OnboardingTutorialEvent& event) { center.send(event); }

    // A hot-key presentation that reached the screen.
    void openPanel() {
        // Request and success carry the same id, fresh for each call, which ties the two events to
        // one attempt.
        const QUuid id = QUuid::createUuid();
        send(OnboardingTutorialEvent::hotKeyPresentationRequested(id));
        send(OnboardingTutorialEvent::hotKeyPresentationSucceeded(id));
    }
    void slide(qint64 tone) {
        // Only the tone is set; the other settings keep their RewriteConfig defaults.
        RewriteConfig configuration;
        configuration.toneIndex = tone;
        send(OnboardingTutorialEvent::sliderChanged(configuration));
    }
    // A recording from start to a result made with `snapshot`.
    void dictate(const OnboardingVoiceSnapshot& snapshot) {
        send(OnboardingTutorialEvent::voiceStarted());
        // The same snapshot goes out during the recording and with the result, so the two never
        // disagree.
        send(OnboardingTutorialEvent::voiceConfigurationChanged(snapshot));
        send(OnboardingTutorialEvent::voiceStopped());
        send(OnboardingTutorialEvent::voiceSucceeded(snapshot));
    }
    // Every step of the panel task `rewriteEmail`.
    void completeRewriteEmail() {
        // Sent in the order a user would act: select, open the panel, move the slider, apply.
        send(OnboardingTutorialEvent::selectionChanged(true));
        openPanel();
        slide(3);
        send(OnboardingTutorialEvent::applySucceeded(QString()));
    }

    // Members are built in this order and destroyed in reverse, so the centre and recorder exist
    // before the model and outlive it. Keep the model last.
    OnboardingTutorialEventCenter center;
    RecordedAnalytics analytics;
    std::unique_ptr<OnboardingTutorialModel> model;
};

inline OnboardingVoiceSnapshot rewriteSnapshot(qint64 tone, qint64 structured) {
    return {VoiceInputMode::rewrite, tone, structured, QString()};
}
inline OnboardingVoiceSnapshot translateSnapshot(const QString& language) {
    // Tone 2 and structured 1 are fixed, so two of these snapshots differ only by language.
    return {VoiceInputMode::translate, 2, 1, language};
}

} // namespace quorvane::test
