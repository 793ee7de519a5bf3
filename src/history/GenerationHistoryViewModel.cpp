/*
 * Carries the history page's reads and actions to the store and publishes the results. Each read
 * goes through load, which turns exceptions into data, and apply, which publishes on the main
 * thread; reload does both in place, while refresh runs load on a worker. Actions write to the
 * store and then reload, or publish an error. m_reloads links the two paths: a refresh drops its
 * result if a reload happened since it began.
 */
#include "GenerationHistoryViewModel.h"

#include "core/Async.h"
#include "shared/ErrorContract.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

namespace quorvane {

namespace {

std::mutex& defaultsMutex() {
    static std::mutex mutex;
    return mutex;
}
// A function-local static is built on first use, so a runner can be installed at any point of
// start-up. Callers must hold defaultsMutex.
GenerationHistoryViewModel::RetryRunner& defaultRetryRunner() {
    static GenerationHistoryViewModel::RetryRunner runner;
    return runner;
}

} // namespace

GenerationHistoryViewModel::GenerationHistoryViewModel(GenerationHistoryStore& store, const Clock& clock,
                                                       QObject* parent)
    : QObject(parent), m_store(store), m_clock(&clock) {
    std::lock_guard guard(defaultsMutex());
    // The default is copied here, so a runner installed later reaches only models created after
    // it.
    m_retryRunner = defaultRetryRunner();
}

void GenerationHistoryViewModel::setDefaultRetryRunner(RetryRunner runner) {
    std::lock_guard guard(defaultsMutex());
    defaultRetryRunner() = std::move(runner);
}

void GenerationHistoryViewModel::fail(const std::exception_ptr& failure) {
    error.set(localizedErrorMessage(failure));
}

GenerationHistoryViewModel::~GenerationHistoryViewModel() {
    // The worker holds a plain pointer to the store, which must not go away under it. A model that
    // never refreshed has an empty future and does not wait.
    m_loading.waitForFinished();
}

GenerationHistoryViewModel::Loaded GenerationHistoryViewModel::load(GenerationHistoryStore& store,
                                                                    QDateTime now) {
    Loaded loaded;
    try {
        loaded.records = store.records(now);
        loaded.retention = store.readRetention();
    } catch (...) {
        // The records may have been read before the retention failed; they are dropped so that a
        // failure always means an empty list.
        loaded.records.clear();
        loaded.failure = std::current_exception();
    }
    return loaded;
}

void GenerationHistoryViewModel::apply(Loaded loaded) {
    // Shown again only when it differs: an unchanged list must not make the page render.
    records.setIfChanged(std::move(loaded.records));
    // On failure loaded.retention is only the default, so it must not be published. A successful
    // read leaves an earlier error standing until it is dismissed.
    if (loaded.failure) {
        fail(loaded.failure);
        return;
    }
    retention.setIfChanged(loaded.retention);
}

void GenerationHistoryViewModel::reload() {
    assertMainThread("GenerationHistoryViewModel::reload");
    // Marks any refresh still running as stale, even if this read fails.
    ++m_reloads;
    apply(load(m_store, m_clock->now()));
}

QCoro::Task<void> GenerationHistoryViewModel::refresh() {
    assertMainThread("GenerationHistoryViewModel::refresh");
    if (!m_refreshing.isValid() || m_refreshing.isFinished()) {
        QPointer<GenerationHistoryViewModel> self(this);
        m_refreshing = SharedTask<void>::start([self] { return runRefresh(self); });
    }
    auto running = m_refreshing.result();
    co_await std::move(running);
}

// Static and given a guarded pointer, because the model may be destroyed while the coroutine is
// suspended.
QCoro::Task<void> GenerationHistoryViewModel::runRefresh(QPointer<GenerationHistoryViewModel> self) {
    if (!self) {
        co_return;
    }
    const std::uint64_t reloadsBefore = self->m_reloads;
    GenerationHistoryStore* store = &self->m_store;
    const QDateTime now = self->m_clock->now();
    // Handed back behind a pointer: the future gives its result by copy.
    self->m_loading = QtConcurrent::run([store, now] { return std::make_shared<Loaded>(load(*store, now)); });
    // A local copy, so that the await does not depend on a member of a model that may be gone.
    QFuture<std::shared_ptr<Loaded>> loading = self->m_loading;
    const std::shared_ptr<Loaded> loaded = co_await loading;
    // If m_reloads was 4 at the start and is 5 now, a reload has already published something
    // newer.
    if (!self || self->m_reloads != reloadsBefore) {
        co_return; // gone, or a newer reading was published meanwhile
    }
    self->apply(std::move(*loaded));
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

// The ID is published as running before the first suspension, so a second call for the same record
// returns at once.
QCoro::Task<void> GenerationHistoryViewModel::retry(QUuid id) {
    if (retryingIDs.get().contains(id)) {
        co_return;
    }
    auto running = retryingIDs.get();
    running.insert(id);
    retryingIDs.set(running);

    QPointer<GenerationHistoryViewModel> self(this);
    // The copy lives in the coroutine frame, so the callable outlasts both the model and a later
    // setRetryRunner.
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
    // Read afresh, since other retries may have started during the await. If B began while A ran,
    // the set is now A and B; reusing the earlier copy would lose B.
    auto remaining = retryingIDs.get();
    remaining.remove(id);
    retryingIDs.set(remaining);
    reload();
}

} // namespace quorvane
