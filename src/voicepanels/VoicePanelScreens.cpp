#include "voicepanels/VoicePanelScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace quorvane::voicePanelScreens {

namespace {

QScreen* screenOf(const QWidget* window) {
    if (window && window->windowHandle() && window->windowHandle()->screen()) {
        return window->windowHandle()->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

PanelScreenSpace screenSpace() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return PanelScreenSpace(primary ? QRectF(primary->geometry()) : QRectF());
}

std::optional<QRectF> primaryVisibleFrame() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return std::nullopt;
    }
    return screenSpace().rectFromGlobal(QRectF(primary->availableGeometry()));
}

std::optional<QRectF> visibleFrameOf(const QWidget* window) {
    QScreen* screen = screenOf(window);
    if (!screen) {
        return std::nullopt;
    }
    return screenSpace().rectFromGlobal(QRectF(screen->availableGeometry()));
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
