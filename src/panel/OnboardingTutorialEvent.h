#pragma once

#include "shared/RewriteConfig.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace quorvane {

// What the panels and the hot keys tell the interactive tutorial. Only the fields of the kind
// are set: `attemptID` for the three hot-key presentation kinds, `configuration` for
// sliderChanged, `languageID` for translateLanguageChanged and applySucceeded (empty: no target
// language, a rewrite).
struct OnboardingTutorialEvent {
    enum class Kind {
        hotKeyPresentationRequested,
        hotKeyPresentationSucceeded,
        hotKeyPresentationFailed,
        sliderChanged,
        translateLanguageChanged,
        applySucceeded,
        panelHidden,
    };

    Kind kind = Kind::panelHidden;
    std::optional<QUuid> attemptID;
    std::optional<RewriteConfig> configuration;
    QString languageID;

    static OnboardingTutorialEvent hotKeyPresentationRequested(QUuid id) {
        return {Kind::hotKeyPresentationRequested, id, std::nullopt, {}};
    }
    static OnboardingTutorialEvent hotKeyPresentationSucceeded(QUuid id) {
        return {Kind::hotKeyPresentationSucceeded, id, std::nullopt, {}};
    }
    static OnboardingTutorialEvent hotKeyPresentationFailed(QUuid id) {
        return {Kind::hotKeyPresentationFailed, id, std::nullopt, {}};
    }
    static OnboardingTutorialEvent sliderChanged(RewriteConfig configuration) {
        return {Kind::sliderChanged, std::nullopt, configuration, {}};
    }
    static OnboardingTutorialEvent translateLanguageChanged(QString id) {
        return {Kind::translateLanguageChanged, std::nullopt, std::nullopt, std::move(id)};
    }
    static OnboardingTutorialEvent applySucceeded(QString id) {
        return {Kind::applySucceeded, std::nullopt, std::nullopt, std::move(id)};
    }
    static OnboardingTutorialEvent panelHidden() {
        return {Kind::panelHidden, std::nullopt, std::nullopt, {}};
    }

    bool operator==(const OnboardingTutorialEvent&) const = default;
};

// The program's one tutorial event bus: the composition root makes it and hands it to every
// sender and to the tutorial. Sending works whether or not anybody listens; receivers connected
// directly get each event synchronously, in order. Main thread.
class OnboardingTutorialEventCenter final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void send(const OnboardingTutorialEvent& event) { Q_EMIT eventSent(event); }

Q_SIGNALS:
    void eventSent(const quorvane::OnboardingTutorialEvent& event);
};

} // namespace quorvane
