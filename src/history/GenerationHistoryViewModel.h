#pragma once

#include "history/GenerationHistoryStore.h"

#include "core/Published.h"
#include "core/SharedTask.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

// The state behind the history page: the current account's records and the retention as last
// read from the store, the message of the latest failure, and the records whose retry is
// running. Main thread only. No operation throws; failures land in `error` (the error contract's
// message) until the page clears it. `records` and `retention` are published only when what was
// read differs from what they hold.
class GenerationHistoryViewModel final : public QObject {
    Q_OBJECT
public:
    // Re-runs a stored generation as a new attempt of the same record and returns its text; the
    // AI service installs the real one. Until then retries do nothing but reload.
    using RetryRunner = std::function<QCoro::Task<QString>(QUuid id, bool allowSucceeded)>;

    explicit GenerationHistoryViewModel(GenerationHistoryStore& store, const Clock& clock = Clock::system(),
                                        QObject* parent = nullptr);
    // Waits for a read still running on its worker thread (it uses the store).
    ~GenerationHistoryViewModel() override;

    // What new models use (the page creates its model itself).
    static void setDefaultRetryRunner(RetryRunner runner);
    void setRetryRunner(RetryRunner runner) { m_retryRunner = std::move(runner); }

    Published<std::vector<GenerationHistoryRecord>> records;
    Published<GenerationHistoryRetention> retention{defaultGenerationHistoryRetention};
    Published<std::optional<QString>> error;
    Published<QSet<QUuid>> retryingIDs;

    GenerationHistoryStore& store() const { return m_store; }

    // Reads the records (the store prunes first) and the retention. On failure the list is
    // emptied and the retention kept.
    void reload();
    // The same read on a worker thread, the results published here: the page's periodic and
    // on-show refresh, which must not keep the GUI thread waiting for the folder's lock and
    // files. A refresh asked for while one runs joins it. When a reload (or an action, which
    // reloads) publishes while the read runs, the read's older result is dropped.
    QCoro::Task<void> refresh();
    // Stores the retention (the store prunes with it at once), then reloads.
    void setRetention(GenerationHistoryRetention value);
    // Deletes one record with its audio, then reloads.
    void deleteRecord(QUuid id);
    // Deletes every record of the current account, then reloads.
    void clearAll();
    // Runs the retry of a failed record, then reloads, whether it worked or not. A record whose
    // retry already runs is left alone.
    QCoro::Task<void> retry(QUuid id);
    // The page's alert was dismissed.
    void dismissError() { error.set(std::nullopt); }

private:
    struct Loaded {
        std::vector<GenerationHistoryRecord> records;
        GenerationHistoryRetention retention = defaultGenerationHistoryRetention;
        std::exception_ptr failure;
    };
    static Loaded load(GenerationHistoryStore& store, QDateTime now);
    static QCoro::Task<void> runRefresh(QPointer<GenerationHistoryViewModel> self);
    void apply(Loaded loaded);
    void fail(const std::exception_ptr& failure);

    GenerationHistoryStore& m_store;
    const Clock* m_clock;
    RetryRunner m_retryRunner;
    SharedTask<void> m_refreshing;
    QFuture<std::shared_ptr<Loaded>> m_loading;
    // Counts publications by reload, so that a refresh started before one knows it is stale.
    std::uint64_t m_reloads = 0;
};

} // namespace quorvane
