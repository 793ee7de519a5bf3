#include "GenerationHistoryViewModel.h"

#include "core/Async.h"
#include "shared/ErrorContract.h"

#include <QPointer>
#include <mutex>

namespace quorvane {

namespace {

std::mutex& defaultsMutex() {
    static std::mutex mutex;
    return mutex;
}
GenerationHistoryViewModel::RetryRunner& defaultRetryRunner() {
    static GenerationHistoryViewModel::RetryRunner runner;
    return runner;
}

} // namespace

GenerationHistoryViewModel::GenerationHistoryViewModel(GenerationHistoryStore& store, const Clock& clock,
                                                       QObject* parent)
    : QObject(parent), m_store(store), m_clock(&clock) {
    std::lock_guard guard(defaultsMutex());
    m_retryRunner = defaultRetryRunner();
}

void GenerationHistoryViewModel::setDefaultRetryRunner(RetryRunner runner) {
    std::lock_guard guard(defaultsMutex());
    defaultRetryRunner() = std::move(runner);
}

void GenerationHistoryViewModel::fail(const std::exception_ptr& failure) {
    error.set(localizedErrorMessage(failure));
}

void GenerationHistoryViewModel::reload() {
    assertMainThread("GenerationHistoryViewModel::reload");
    const QDateTime now = m_clock->now();
    try {
        records.set(m_store.records(now));
        retention.set(m_store.readRetention());
    } catch (...) {
        const auto failure = std::current_exception();
        records.set({});
        fail(failure);
    }
}

void GenerationHistoryViewModel::setRetention(GenerationHistoryRetention value) {
    try {
        m_store.setRetention(value, m_clock->now());
    } catch (...) {
        fail(std::current_exception());
        // The picker shows the stored choice again.
        retention.set(retention.get());
        return;
    }
    reload();
}

void GenerationHistoryViewModel::deleteRecord(QUuid id) {
    try {
        m_store.deleteRecord(id);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    reload();
}

void GenerationHistoryViewModel::clearAll() {
    try {
        m_store.clearAll();
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    reload();
}

QCoro::Task<void> GenerationHistoryViewModel::retry(QUuid id) {
    if (retryingIDs.get().contains(id)) {
        co_return;
    }
    auto running = retryingIDs.get();
    running.insert(id);
    retryingIDs.set(running);

    QPointer<GenerationHistoryViewModel> self(this);
    const RetryRunner runner = m_retryRunner;
    std::exception_ptr failure;
    try {
        if (runner) {
            co_await runner(id, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A cancelled run is not a failure to show.
    if (failure && !isCancellation(failure)) {
        fail(failure);
    }
    auto remaining = retryingIDs.get();
    remaining.remove(id);
    retryingIDs.set(remaining);
    reload();
}

} // namespace quorvane
