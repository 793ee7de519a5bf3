#pragma once

#include "shared/AnalyticsClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

class QNetworkAccessManager;

namespace quorvane {

class DefaultsDatabase;

// Sends analytics events in batches to the ingestion host: POST <host>/batch/ with
// {"api_key": token, "batch": [{"event", "distinct_id", "properties", "timestamp", "uuid"}, ...]}.
// Events wait in memory (at most `maxQueuedEvents`, oldest dropped first) until flush() or until
// `batchSize` have gathered; a failed send puts them back for the next flush. The distinct and
// anonymous ids persist in their own defaults suite, so an identified identity survives a
// restart. Only https hosts are accepted (plain http only to a loopback host, for tests).
// Any thread may call; the network work runs on the main thread.
class AnalyticsBatchClient final : public AnalyticsClient {
public:
    static constexpr int batchSize = 20;
    static constexpr int maxQueuedEvents = 1000;

    AnalyticsBatchClient(std::shared_ptr<DefaultsDatabase> identityStore);
    ~AnalyticsBatchClient() override;

    // The client the build asks for: this one, keeping its identity in `identityStore` (the
    // suite StoredKeys::analyticsIdentitySuite), when the build carries a project token and a
    // usable ingestion host, else the null client. Without a store the identity lasts one run.
    static std::shared_ptr<AnalyticsClient>
    fromBuildSettings(std::shared_ptr<DefaultsDatabase> identityStore = {});
    // Whether `host` may receive analytics: https, or http to a loopback address.
    static bool isAcceptableHost(const QUrl& host);

    void setup(const AnalyticsClientConfiguration& configuration) override;
    void capture(const QString& event, const AnalyticsProperties& properties) override;
    void identify(const QString& distinctId, const AnalyticsProperties& personProperties) override;
    void reset() override;
    void flush() override;
    QString distinctId() const override;
    QString anonymousId() const override;

    int queuedEventCount() const;
    // The body of one batch request, for tests.
    QByteArray batchBody(const std::vector<QJsonObject>& events) const;

private:
    void enqueue(const QString& event, const AnalyticsProperties& properties, const QJsonObject& extra);
    struct State;
    static void sendOnMainThread(const std::shared_ptr<State>& state);
    static QByteArray makeBody(const QString& token, const std::vector<QJsonObject>& events);

    std::shared_ptr<State> m_state;
};

} // namespace quorvane
