#include "voicepanels/VoicePanelScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace quorvane::voicePanelScreens {

namespace {

QScreen* screenOf(const QWidget* window) {
    if (window) {
        // Where it stands now: the toolkit may learn of a move to another screen only later.
        if (QScreen* screen = QGuiApplication::screenAt(window->geometry().center())) {
            return screen;
        }
        if (window->windowHandle() && window->windowHandle()->screen()) {
            return window->windowHandle()->screen();
        }
    }
    return QGuiApplication::primaryScreen();
}

// A screen's area in the window system's pixels: it starts where the toolkit's does and is
// larger by the backing scale.
QRect nativeGeometry(const QScreen& screen) {
    const QRect geometry = screen.geometry();
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * screen.devicePixelRatio()).toSize());
}

} // namespace

QScreen* workScreen(const std::optional<QRect>& focusedWindowFrame, QPointF pointer) {
    if (focusedWindowFrame) {
        const QPoint centre = focusedWindowFrame->center();
        for (QScreen* screen : QGuiApplication::screens()) {
            if (nativeGeometry(*screen).contains(centre)) {
                return screen;
            }
        }
    }
    if (QScreen* screen = QGuiApplication::screenAt(pointer.toPoint())) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

std::optional<QRectF> visibleFrameOf(const QScreen* screen) {
    if (!screen) {
        return std::nullopt;
    }
    return screenSpace().rectFromGlobal(QRectF(screen->availableGeometry()));
}

PanelScreenSpace screenSpace() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return PanelScreenSpace(primary ? QRectF(primary->geometry()) : QRectF());
}

std::optional<QRectF> primaryVisibleFrame() {
    return visibleFrameOf(QGuiApplication::primaryScreen());
}

std::optional<QRectF> visibleFrameOf(const QWidget* window) {
    return visibleFrameOf(screenOf(window));
}

double backingScale(const QWidget* window) {
    QScreen* screen = screenOf(window);
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRectF frameOf(const QWidget& window) {
    return screenSpace().rectFromGlobal(QRectF(window.geometry()));
}

void setFrame(QWidget& window, const QRectF& frame) {
    // Whole points at the window's edge: the toolkit places windows on integer coordinates.
    const QRectF global = screenSpace().rectToGlobal(frame);
    const QRect rect(static_cast<int>(std::lround(global.x())), static_cast<int>(std::lround(global.y())),
                     std::max(1, static_cast<int>(std::lround(global.width()))),
                     std::max(1, static_cast<int>(std::lround(global.height()))));
    if (window.geometry() != rect) {
        window.setGeometry(rect);
    }
}

} // namespace quorvane::voicePanelScreens
