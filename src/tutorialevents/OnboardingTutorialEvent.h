#pragma once

// What the hot keys, the floating panel, voice input and the tutorial's own practice texts tell
// the interactive tutorial, and the one bus that carries it. The events are plain in-process
// values: never stored, never sent anywhere.
//
// Thread: main thread only; delivery is synchronous and takes no lock.
// Ownership: the composition root (main) makes the program's one centre and hands it to every
// sender and to the tutorial; it outlives them all. Nothing throws (a receiver's exception is
// the receiver's fault and is not caught).

#include "core/Published.h"
#include "shared/RewriteConfig.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

enum class VoiceInputMode { rewrite, translate };
QString rawValue(VoiceInputMode mode);

// What the tutorial is told of a voice input's options.
struct OnboardingVoiceSnapshot {
    // translate when a target language is chosen.
    VoiceInputMode mode = VoiceInputMode::rewrite;
    qint64 toneIndex = 2;
    qint64 structuredIndex = 1;
    // Empty: no translation target.
    QString languageID;

    static OnboardingVoiceSnapshot initial() { return {}; }
    bool operator==(const OnboardingVoiceSnapshot&) const = default;
};

// One event. Only the payload of the kind is set: `attemptID` for the three hot-key
// presentation kinds, `hasText` for selectionChanged, `configuration` for sliderChanged,
// `languageID` for translateLanguageChanged (the chosen target, empty for none) and
// applySucceeded (the target of a translation, empty for a rewrite), `voice` for
// voiceConfigurationChanged and voiceSucceeded. The last four kinds carry nothing.
struct OnboardingTutorialEvent {
    enum class Kind {
        hotKeyPresentationRequested,
        hotKeyPresentationSucceeded,
        hotKeyPresentationFailed,
        selectionChanged,
        sliderChanged,
        translateLanguageChanged,
        applySucceeded,
        voiceConfigurationChanged,
        voiceSucceeded,
        panelHidden,
        voiceStarted,
        voiceStopped,
        voiceEnded,
    };

    Kind kind = Kind::panelHidden;
    std::optional<QUuid> attemptID;
    std::optional<RewriteConfig> configuration;
    QString languageID;
    bool hasText = false;
    std::optional<OnboardingVoiceSnapshot> voice;

    static OnboardingTutorialEvent hotKeyPresentationRequested(QUuid id) {
        return withAttempt(Kind::hotKeyPresentationRequested, id);
    }
    static OnboardingTutorialEvent hotKeyPresentationSucceeded(QUuid id) {
        return withAttempt(Kind::hotKeyPresentationSucceeded, id);
    }
    static OnboardingTutorialEvent hotKeyPresentationFailed(QUuid id) {
        return withAttempt(Kind::hotKeyPresentationFailed, id);
    }
    // `hasText`: the selection, trimmed of white space and line breaks, is not empty.
    static OnboardingTutorialEvent selectionChanged(bool hasText) {
        OnboardingTutorialEvent event{Kind::selectionChanged};
        event.hasText = hasText;
        return event;
    }
    static OnboardingTutorialEvent sliderChanged(RewriteConfig configuration) {
        OnboardingTutorialEvent event{Kind::sliderChanged};
        event.configuration = configuration;
        return event;
    }
    static OnboardingTutorialEvent translateLanguageChanged(QString id) {
        return withLanguage(Kind::translateLanguageChanged, std::move(id));
    }
    static OnboardingTutorialEvent applySucceeded(QString targetLanguageID) {
        return withLanguage(Kind::applySucceeded, std::move(targetLanguageID));
    }
    static OnboardingTutorialEvent voiceConfigurationChanged(OnboardingVoiceSnapshot snapshot) {
        return withVoice(Kind::voiceConfigurationChanged, std::move(snapshot));
    }
    static OnboardingTutorialEvent voiceSucceeded(OnboardingVoiceSnapshot snapshot) {
        return withVoice(Kind::voiceSucceeded, std::move(snapshot));
    }
    static OnboardingTutorialEvent panelHidden() { return {Kind::panelHidden}; }
    static OnboardingTutorialEvent voiceStarted() { return {Kind::voiceStarted}; }
    static OnboardingTutorialEvent voiceStopped() { return {Kind::voiceStopped}; }
    static OnboardingTutorialEvent voiceEnded() { return {Kind::voiceEnded}; }

    bool operator==(const OnboardingTutorialEvent&) const = default;

private:
    static OnboardingTutorialEvent withAttempt(Kind kind, QUuid id) {
        OnboardingTutorialEvent event{kind};
        event.attemptID = id;
        return event;
    }
    static OnboardingTutorialEvent withLanguage(Kind kind, QString id) {
        OnboardingTutorialEvent event{kind};
        event.languageID = std::move(id);
        return event;
    }
    static OnboardingTutorialEvent withVoice(Kind kind, OnboardingVoiceSnapshot snapshot) {
        OnboardingTutorialEvent event{kind};
        event.voice = std::move(snapshot);
        return event;
    }
};

// The case name ("hotKeyPresentationRequested", ...).
QString rawValue(OnboardingTutorialEvent::Kind kind);

// The program's one tutorial event bus. Sending works whether or not anybody listens: an event
// goes to the receivers subscribed at the moment it is sent and is then forgotten (no replay).
//
// Delivery walks a snapshot of the receivers taken when send() starts, and skips every one whose
// subscription has ended meanwhile: a receiver may unsubscribe itself or another, subscribe a
// new one (which sees only later events) or send an event of its own, which reaches all
// receivers before the outer send goes on. QObject observers may also connect to eventSent,
// emitted after the receivers.
class OnboardingTutorialEventCenter final : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const OnboardingTutorialEvent&)>;

    using QObject::QObject;
    ~OnboardingTutorialEventCenter() override {
        for (auto& entry : *m_receivers) {
            entry->alive = false;
        }
    }

    // Events from now on go to `receiver` until the subscription ends (destroyed or reset). The
    // subscription may outlive the centre.
    [[nodiscard]] Subscription subscribe(Receiver receiver) {
        auto entry = std::make_shared<Entry>(Entry{std::move(receiver), true});
        m_receivers->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakList = m_receivers;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakList, weakEntry] {
            auto ended = weakEntry.lock();
            if (!ended) {
                return;
            }
            ended->alive = false;
            if (auto list = weakList.lock()) {
                std::erase(*list, ended);
            }
        });
    }

    void send(const OnboardingTutorialEvent& event) {
        // The snapshot keeps every entry (and its receiver) alive while it is called, also when
        // the receiver ends its own subscription.
        const auto snapshot = *m_receivers;
        for (const auto& entry : snapshot) {
            if (entry->alive) {
                entry->receiver(event);
            }
        }
        Q_EMIT eventSent(event);
    }

    std::size_t receiverCount() const { return m_receivers->size(); }

Q_SIGNALS:
    void eventSent(const quorvane::OnboardingTutorialEvent& event);

private:
    struct Entry {
        Receiver receiver;
        bool alive;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_receivers =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

} // namespace quorvane
