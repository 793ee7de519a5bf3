/*
 * Supplies thread checks, posting to the main thread, a cancellable sleep for coroutines and a
 * queue with one worker thread. Posted work goes through Qt's event loop, so it runs later even
 * when posted from the main thread itself.
 */
#include "Async.h"

#include "Error.h"

#include <QPointer>
#include <QTimer>
#include <pthread.h>

namespace quorvane {

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    // Without an application object the answer is false on every thread.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void assertMainThread(const char* where) {
    Q_ASSERT_X(isMainThread(), where, "must run on the main thread");
    Q_UNUSED(where);
}

void postToMain(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void postToMain(QObject* context, std::function<void()> work) {
    // Runs on the thread that context lives on, and is dropped if context is destroyed first.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token) {
    token.throwIfCancelled();
    AsyncSignal done;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &done, &AsyncSignal::fire);
    // Timeout and cancellation fire the same signal, so either ends the wait; the check after the
    // wait throws if it was cancellation.
    auto connection = token.onCancel(&done, [&done] { done.fire(); });
    timer.start(duration);
    co_await qCoro(&done, &AsyncSignal::fired);
    QObject::disconnect(connection);
    token.throwIfCancelled();
}

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)) {
    m_pool.setMaxThreadCount(1);
    // A negative timeout keeps the idle worker thread from expiring.
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(m_label);
}

SerialQueue::~SerialQueue() {
    m_pool.waitForDone();
}

void SerialQueue::drain() {
    m_pool.waitForDone();
}

void SerialQueue::nameThread() const {
    auto* thread = QThread::currentThread();
    if (thread->objectName() != m_label) {
        thread->setObjectName(m_label);
        // Linux takes at most 15 bytes plus the terminator: an ASCII label of 20 characters keeps
        // its first 15.
        pthread_setname_np(pthread_self(), m_label.left(15).toUtf8().constData());
    }
}

} // namespace quorvane
