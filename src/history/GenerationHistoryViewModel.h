#pragma once

#include "history/GenerationHistoryStore.h"

#include "core/Published.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// The state behind the history page: the current account's records and the retention as last
// read from the store, the message of the latest failure, and the records whose retry is
// running. Main thread only. No operation throws; failures land in `error` (the error contract's
// message) until the page clears it.
class GenerationHistoryViewModel final : public QObject {
    Q_OBJECT
public:
    // Re-runs a stored generation as a new attempt of the same record and returns its text; the
    // AI service installs the real one. Until then retries do nothing but reload.
    using RetryRunner = std::function<QCoro::Task<QString>(QUuid id, bool allowSucceeded)>;

    explicit GenerationHistoryViewModel(GenerationHistoryStore& store = GenerationHistoryStore::shared(),
                                        const Clock& clock = Clock::system(), QObject* parent = nullptr);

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
    void fail(const std::exception_ptr& failure);

    GenerationHistoryStore& m_store;
    const Clock* m_clock;
    RetryRunner m_retryRunner;
};

} // namespace quorvane
