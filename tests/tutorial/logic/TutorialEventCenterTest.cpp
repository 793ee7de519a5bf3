#include "tutorialevents/OnboardingTutorialEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvane {
namespace {

using Kind = OnboardingTutorialEvent::Kind;

TEST(TutorialEventCenter, EventWithoutReceiverIsLostAndNeverReplayed) {
    OnboardingTutorialEventCenter center;
    center.send(OnboardingTutorialEvent::applySucceeded(QString()));
    std::vector<OnboardingTutorialEvent> seen;
    Subscription subscription =
        center.subscribe([&](const OnboardingTutorialEvent& e) { seen.push_back(e); });
    EXPECT_TRUE(seen.empty());
    center.send(OnboardingTutorialEvent::voiceStarted());
    EXPECT_EQ(seen, std::vector<OnboardingTutorialEvent>{OnboardingTutorialEvent::voiceStarted()});
    subscription.reset();
    center.send(OnboardingTutorialEvent::voiceEnded());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(center.receiverCount(), 0u);
}

TEST(TutorialEventCenter, PayloadsTravelOnlyWithTheirKind) {
    const QUuid id = QUuid::createUuid();
    const OnboardingVoiceSnapshot snapshot{VoiceInputMode::translate, 3, 2, QStringLiteral("es-ES")};
    EXPECT_EQ(OnboardingTutorialEvent::hotKeyPresentationRequested(id).attemptID, id);
    EXPECT_TRUE(OnboardingTutorialEvent::selectionChanged(true).hasText);
    EXPECT_EQ(OnboardingTutorialEvent::voiceSucceeded(snapshot).voice, snapshot);
    // A rewrite's apply carries the empty string, a translation's its language.
    EXPECT_EQ(OnboardingTutorialEvent::applySucceeded(QString()).languageID, QString());
    EXPECT_EQ(OnboardingTutorialEvent::applySucceeded(QStringLiteral("es-ES")).languageID,
              QStringLiteral("es-ES"));
    EXPECT_NE(OnboardingTutorialEvent::voiceSucceeded(snapshot),
              OnboardingTutorialEvent::voiceConfigurationChanged(snapshot));
    EXPECT_EQ(rawValue(Kind::voiceEnded), QStringLiteral("voiceEnded"));
    EXPECT_EQ(static_cast<int>(Kind::voiceEnded), 12);
    EXPECT_EQ(static_cast<int>(Kind::panelHidden), 9);
}

// Receivers that end subscriptions, subscribe others and send while an event is delivered.
TEST(TutorialEventCenter, DeliveryWalksASnapshotOfTheLiveReceivers) {
    OnboardingTutorialEventCenter center;
    std::vector<QString> journal;
    auto name = [](const OnboardingTutorialEvent& e) { return rawValue(e.kind); };

    std::optional<Subscription> second;
    std::optional<Subscription> late;
    std::optional<Subscription> first;
    first = center.subscribe([&](const OnboardingTutorialEvent& e) {
        journal.push_back(QStringLiteral("first ") + name(e));
        if (e.kind == Kind::voiceStarted) {
            // Ends the receiver after it before that one was called, subscribes a new one and
            // sends an event of its own from inside the delivery.
            second.reset();
            late = center.subscribe([&](const OnboardingTutorialEvent& inner) {
                journal.push_back(QStringLiteral("late ") + name(inner));
            });
            center.send(OnboardingTutorialEvent::voiceStopped());
        }
        if (e.kind == Kind::voiceEnded) {
            first.reset(); // its own subscription, while it runs
        }
    });
    second = center.subscribe(
        [&](const OnboardingTutorialEvent& e) { journal.push_back(QStringLiteral("second ") + name(e)); });
    Subscription third = center.subscribe(
        [&](const OnboardingTutorialEvent& e) { journal.push_back(QStringLiteral("third ") + name(e)); });

    center.send(OnboardingTutorialEvent::voiceStarted());
    EXPECT_EQ(journal, (std::vector<QString>{
                           QStringLiteral("first voiceStarted"),
                           // the nested send reaches everyone live at its start, the new one too
                           QStringLiteral("first voiceStopped"),
                           QStringLiteral("third voiceStopped"),
                           QStringLiteral("late voiceStopped"),
                           // the outer send goes on: second is gone, late came after its start
                           QStringLiteral("third voiceStarted"),
                       }));

    journal.clear();
    center.send(OnboardingTutorialEvent::voiceEnded());
    center.send(OnboardingTutorialEvent::panelHidden());
    EXPECT_EQ(journal, (std::vector<QString>{
                           QStringLiteral("first voiceEnded"),
                           QStringLiteral("third voiceEnded"),
                           QStringLiteral("late voiceEnded"),
                           QStringLiteral("third panelHidden"),
                           QStringLiteral("late panelHidden"),
                       }));
    EXPECT_EQ(center.receiverCount(), 2u);
}

TEST(TutorialEventCenter, SubscriptionMayOutliveTheCentre) {
    Subscription subscription;
    {
        OnboardingTutorialEventCenter center;
        subscription = center.subscribe([](const OnboardingTutorialEvent&) {});
    }
    subscription.reset(); // must not touch the destroyed centre
    EXPECT_FALSE(subscription.isActive());
}

} // namespace
} // namespace quorvane
