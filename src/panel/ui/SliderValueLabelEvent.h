#pragma once

// What a stepped slider tells its host about the floating value label: show it (or move it)
// with a text centred on a screen point, or hide it. A slider sends `show` for every pointer
// movement of a drag and `hide` once at the end. Plain value; any thread.
//
// `screenCenter` is in Qt's global screen coordinates (logical pixels, origin at the top-left
// of the virtual desktop, y downwards), the coordinates windows are placed in.

#include <QPointF>
#include <QString>

#include <variant>

namespace quorvane {

struct SliderValueLabelEvent {
    struct Show {
        QString text;
        QPointF screenCenter;
        qreal scale = 1.0;
        bool operator==(const Show&) const = default;
    };
    struct Hide {
        bool operator==(const Hide&) const = default;
    };

    std::variant<Show, Hide> value;

    static SliderValueLabelEvent show(QString text, QPointF screenCenter, qreal scale) {
        return {Show{std::move(text), screenCenter, scale}};
    }
    static SliderValueLabelEvent hide() { return {Hide{}}; }

    bool isShow() const { return std::holds_alternative<Show>(value); }
    const Show* showEvent() const { return std::get_if<Show>(&value); }

    bool operator==(const SliderValueLabelEvent&) const = default;
};

} // namespace quorvane
