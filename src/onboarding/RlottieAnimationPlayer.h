#pragma once

// The vector-animation player over rlottie, for the Lottie files compiled into the onboarding
// library (":/quorvane/onboarding/resources/<name>.json"). It lives here rather than in the platform
// libraries: it draws into images and touches no operating-system service, and only the
// onboarding views use it.
//
// rlottie is not linked: its C interface is loaded (dlopen) by the first `load`, so a program that
// never shows an animation never maps the library. rlottie decodes the composition, animates it
// and recolours it; its render tree (the frame's paths and paints) is drawn with QPainter, never
// with rlottie's own rasterizer, which starts a pool of one thread per processor core with its
// first frame and keeps it until exit. The painter draws solid and gradient fills, strokes,
// nested layers with their clip and their group opacity; a composition with masks, mattes or
// images is refused (no animation). When the library cannot be loaded, a composition with a
// still picture of its last frame beside it ("<name>-still.png") gives an animation without
// motion that shows that picture; without one, there is no animation.
//
// Main thread only. The decoded compositions are kept by rlottie's own model cache under one
// key per file; every `load` makes a fresh animation object with its own colours over it.

#include "platform/VectorAnimationPlayer.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace quorvane {

class RlottieAnimationPlayer final : public VectorAnimationPlayer {
public:
    // The names the library is looked up by, the distribution's own first.
    static QStringList defaultLibraryNames();

    // Compositions are the files "<folder>/<name>.json".
    explicit RlottieAnimationPlayer(QString folder = QStringLiteral(":/quorvane/onboarding/resources"),
                                    QStringList libraryNames = defaultLibraryNames());

    std::unique_ptr<VectorAnimation> load(const QString& name) override;

private:
    QString m_folder;
    QStringList m_libraryNames;
    // File text per name; an empty entry remembers a name that could not be read.
    QHash<QString, QByteArray> m_sources;
};

} // namespace quorvane
