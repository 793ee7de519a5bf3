/*
 * Helpers that keep the Qt event loop turning while a test waits, and small lookups of paths and
 * exceptions. Both waiting functions run on the calling thread, so timers, queued calls and
 * replies get their turn there.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>

namespace quorvane::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count()) {
            // Asks once more at the deadline, so a condition that has just come true still counts.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents alone can leave deleteLater() requests pending outside a running loop, so
        // they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void spin(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is checked, so a duration of 0 still gives one turn.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (timer.elapsed() < duration.count());
}

QString testHome() {
    return qEnvironmentVariable("QUORVANE_TEST_HOME");
}

QString picturePath(const QString& name) {
    const QString folder = qEnvironmentVariable("QUORVANE_GALLERY_DIR");
    return QDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder).filePath(name);
}

std::exception_ptr thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace quorvane::test
