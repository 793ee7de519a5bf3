#pragma once

// The vector-animation player over rlottie, for the Lottie files compiled into the onboarding
// library (":/quorvane/onboarding/resources/<name>.json"). It lives here rather than in the platform
// libraries: it draws into images and touches no operating-system service, and only the
// onboarding views use it, so rlottie stays a private dependency of this library.
//
// Main thread only. The decoded compositions are kept by rlottie's own model cache under one
// key per file; every `load` makes a fresh animation object with its own colours over it.

#include "platform/VectorAnimationPlayer.h"

#include <QHash>
#include <QString>

namespace quorvane {

class RlottieAnimationPlayer final : public VectorAnimationPlayer {
public:
    // Compositions are the files "<folder>/<name>.json".
    explicit RlottieAnimationPlayer(QString folder = QStringLiteral(":/quorvane/onboarding/resources"));

    std::unique_ptr<VectorAnimation> load(const QString& name) override;

    // The player of the onboarding's own animations, made on first use, living until exit.
    static RlottieAnimationPlayer& shared();

private:
    QString m_folder;
    // File text per name; an empty entry remembers a name that could not be read.
    QHash<QString, QByteArray> m_sources;
};

} // namespace quorvane
