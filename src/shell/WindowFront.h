#pragma once

// Brings one of the program's own windows in front of the application the user was in: shown,
// raised and activated now and again a few times shortly after, because a window manager with
// focus-stealing prevention may keep the previous window active on the first request. Each
// repeat holds the window weakly and skips a window that is gone or hidden. Main thread.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <initializer_list>

namespace quorvane {

inline void raiseAndActivate(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

inline void bringWindowToFront(QWidget* window) {
    using namespace std::chrono_literals;
    raiseAndActivate(window);
    QPointer<QWidget> guarded(window);
    for (const auto delay : {50ms, 150ms, 300ms, 380ms}) {
        QTimer::singleShot(delay, window, [guarded] {
            if (guarded && guarded->isVisible()) {
                raiseAndActivate(guarded);
            }
        });
    }
}

} // namespace quorvane
