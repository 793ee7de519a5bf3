#pragma once

// The vector-animation player: Lottie compositions shipped with the program, loaded by name,
// with the fills of named layers recoloured, drawn frame by frame into images. It only draws;
// the caller decides which moment to draw (play once on the frame ticker, or show the last
// frame at once when the user asked for less motion), so timing stays on the one frame clock
// of the views.
//
// Main thread only (an animation keeps its own colour overrides and is not locked). Nothing
// throws: a name that cannot be loaded or decoded gives no animation, and the caller keeps its
// layout as if the animation were there. Ownership: the player is shared by the views that use
// it and outlives them; each `load` gives the caller its own animation object (its own colours)
// over a decoded composition the player keeps in a cache, so loading the same name again
// decodes nothing.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

namespace quorvane {

class VectorAnimation {
public:
    virtual ~VectorAnimation() = default;

    // The composition's own size, in its own units (the frame's aspect ratio).
    virtual QSizeF compositionSize() const = 0;
    // Seconds from the first frame to the last when played at the composition's frame rate.
    virtual double duration() const = 0;

    // Gives every fill inside the layer named `layerName`, at any depth, the red, green and
    // blue of `color`, and `color`'s alpha as the fill opacity. Stays until set again; an
    // unknown layer name changes nothing.
    virtual void setLayerColor(const QString& layerName, const QColor& color) = 0;

    // The frame at `progress` (0 the first frame, 1 the last; clamped) drawn into a transparent
    // premultiplied ARGB image of `pixelSize` carrying `devicePixelRatio`, the composition fitted
    // inside, aspect kept and centred. An empty size gives a null image. The image stays as it
    // is; an animation may draw the next frame into the same pixels once every copy of this one
    // is gone, so a caller that lets go of its frame before asking for the next one makes
    // playing allocate nothing per frame.
    virtual QImage renderFrame(double progress, QSize pixelSize, qreal devicePixelRatio = 1.0) = 0;
};

class VectorAnimationPlayer {
public:
    virtual ~VectorAnimationPlayer() = default;
    // A new animation object for the composition `name`, or null when there is none.
    virtual std::unique_ptr<VectorAnimation> load(const QString& name) = 0;
};

} // namespace quorvane
