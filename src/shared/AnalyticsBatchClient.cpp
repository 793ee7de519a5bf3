/*
 * Collects analytics events in a queue guarded by one mutex and posts them as JSON batches.
 * Captures and identity changes both pass through enqueue(), which stamps each record and asks for
 * a flush once enough have gathered. A flush hops to the main thread, where the whole queue is
 * taken and sent, with one request under way at a time. The reply handler ends that request and,
 * on failure, puts the events back. Events are kept only after setup() has accepted a host and
 * token.
 */
#include "shared/AnalyticsBatchClient.h"

#include "core/Async.h"
#include "core/BundleInfo.h"
#include "platform/DefaultsDatabase.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace quorvane {
namespace {
const QString distinctIdKey = QStringLiteral("distinctId");
const QString anonymousIdKey = QStringLiteral("anonymousId");

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

// Held apart from the client so that posted flushes and reply handlers can keep weak references
// and notice that the client is gone.
struct AnalyticsBatchClient::State {
    mutable std::mutex mutex;
    std::shared_ptr<DefaultsDatabase> identityStore;
    AnalyticsClientConfiguration configuration;
    bool isSetUp = false;
    QString distinctId;
    QString anonymousId;
    std::vector<QJsonObject> queue;
    // True from the moment a batch is taken until its reply finishes; it keeps a second flush from
    // starting a parallel request.
    bool sending = false;
    // The manager is a child of the application object, which may delete it; QPointer then turns
    // null instead of dangling.
    QPointer<QNetworkAccessManager> network;
};

// A missing distinct id falls back to the anonymous one in memory only. The store receives a
// distinct id only from identify(), so an unidentified user stays recognisable as such after a
// restart.
AnalyticsBatchClient::AnalyticsBatchClient(std::shared_ptr<DefaultsDatabase> identityStore)
    : m_state(std::make_shared<State>()) {
    m_state->identityStore = std::move(identityStore);
    if (m_state->identityStore) {
        m_state->anonymousId = m_state->identityStore->string(anonymousIdKey).value_or(QString());
        m_state->distinctId = m_state->identityStore->string(distinctIdKey).value_or(QString());
    }
    if (m_state->anonymousId.isEmpty()) {
        m_state->anonymousId = newId();
        if (m_state->identityStore) {
            m_state->identityStore->setString(m_state->anonymousId, anonymousIdKey);
        }
    }
    if (m_state->distinctId.isEmpty()) {
        m_state->distinctId = m_state->anonymousId;
    }
}

AnalyticsBatchClient::~AnalyticsBatchClient() = default;

bool AnalyticsBatchClient::isAcceptableHost(const QUrl& host) {
    if (!host.isValid() || host.host().isEmpty()) {
        return false;
    }
    if (host.scheme() == QLatin1String("https")) {
        return true;
    }
    return host.scheme() == QLatin1String("http") && QHostAddress(host.host()).isLoopback();
}

std::shared_ptr<AnalyticsClient>
AnalyticsBatchClient::fromBuildSettings(std::shared_ptr<DefaultsDatabase> identityStore) {
    const auto token = BundleInfo::value(QStringLiteral("QuorvaneAnalyticsToken"));
    const auto host = BundleInfo::value(QStringLiteral("QuorvaneAnalyticsHost"));
    // The two values are only checked here; the client sends with the token and host that setup()
    // hands it.
    if (!token || !host || !isAcceptableHost(QUrl(*host))) {
        return std::make_shared<NullAnalyticsClient>();
    }
    return std::make_shared<AnalyticsBatchClient>(std::move(identityStore));
}

void AnalyticsBatchClient::setup(const AnalyticsClientConfiguration& configuration) {
    std::lock_guard lock(m_state->mutex);
    m_state->configuration = configuration;
    // A later call with an unusable host or empty token switches the client off again; events
    // already queued stay there.
    m_state->isSetUp = isAcceptableHost(QUrl(configuration.host)) && !configuration.projectToken.isEmpty();
}

void AnalyticsBatchClient::enqueue(const QString& event, const AnalyticsProperties& properties,
                                   const QJsonObject& extra) {
    bool full = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->isSetUp) {
            return;
        }
        // beforeSend runs while the mutex is held, and the mutex is not recursive, so the callback
        // must not call back into this client.
        const AnalyticsProperties sent = m_state->configuration.beforeSend
                                             ? m_state->configuration.beforeSend(event, properties)
                                             : properties;
        // The fixed fields are inserted after `extra` and replace any entry of the same name in
        // it.
        QJsonObject record = extra;
        record.insert(QStringLiteral("event"), event);
        record.insert(QStringLiteral("distinct_id"), m_state->distinctId);
        record.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(sent));
        record.insert(QStringLiteral("timestamp"),
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        record.insert(QStringLiteral("uuid"), newId());
        m_state->queue.push_back(std::move(record));
        if (m_state->queue.size() > static_cast<std::size_t>(maxQueuedEvents)) {
            m_state->queue.erase(m_state->queue.begin());
        }
        // The test is "at least", not "equal": after a failed send the queue may already hold 20
        // or more, and each new event then asks for another flush.
        full = m_state->queue.size() >= static_cast<std::size_t>(batchSize);
    }
    if (full) {
        flush();
    }
}

void AnalyticsBatchClient::capture(const QString& event, const AnalyticsProperties& properties) {
    enqueue(event, properties, {});
}

void AnalyticsBatchClient::identify(const QString& distinctId, const AnalyticsProperties& personProperties) {
    QString previous;
    {
        // The lock covers only the id change and is released before enqueue(), which locks the
        // same mutex. The new id is set first so that the $identify record carries it, with the
        // anonymous id alongside. The id is stored even when the client is not set up and the
        // event itself is dropped.
        std::lock_guard lock(m_state->mutex);
        previous = m_state->anonymousId;
        m_state->distinctId = distinctId;
        if (m_state->identityStore) {
            m_state->identityStore->setString(distinctId, distinctIdKey);
        }
    }
    AnalyticsProperties properties;
    if (!personProperties.isEmpty()) {
        properties.insert(QStringLiteral("$set"), personProperties);
    }
    enqueue(QStringLiteral("$identify"), properties, {{QStringLiteral("anon_distinct_id"), previous}});
}

// Records already queued keep the distinct id they were stamped with; only later events use the
// new one. Removing the stored distinct id makes the next start fall back to the new anonymous id.
void AnalyticsBatchClient::reset() {
    std::lock_guard lock(m_state->mutex);
    m_state->anonymousId = newId();
    m_state->distinctId = m_state->anonymousId;
    if (m_state->identityStore) {
        m_state->identityStore->setString(m_state->anonymousId, anonymousIdKey);
        m_state->identityStore->removeObject(distinctIdKey);
    }
}

QString AnalyticsBatchClient::distinctId() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->distinctId;
}

QString AnalyticsBatchClient::anonymousId() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->anonymousId;
}

int AnalyticsBatchClient::queuedEventCount() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->queue.size());
}

QByteArray AnalyticsBatchClient::makeBody(const QString& token, const std::vector<QJsonObject>& events) {
    QJsonArray batch;
    for (const auto& event : events) {
        batch.append(event);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("api_key"), token}, {QStringLiteral("batch"), batch}})
        .toJson(QJsonDocument::Compact);
}

QByteArray AnalyticsBatchClient::batchBody(const std::vector<QJsonObject>& events) const {
    QString token;
    {
        std::lock_guard lock(m_state->mutex);
        token = m_state->configuration.projectToken;
    }
    return makeBody(token, events);
}

void AnalyticsBatchClient::flush() {
    std::weak_ptr<State> weak = m_state;
    // The weak reference means a pending flush does nothing once the client has been destroyed.
    postToMain([weak] {
        if (auto state = weak.lock()) {
            sendOnMainThread(state);
        }
    });
}

void AnalyticsBatchClient::sendOnMainThread(const std::shared_ptr<State>& m_state) {
    std::vector<QJsonObject> events;
    QUrl url;
    QString token;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->sending || m_state->queue.empty() || !m_state->isSetUp) {
            return;
        }
        m_state->sending = true;
        // Takes everything waiting, which can be more than batchSize, and leaves an empty queue
        // for events arriving during the request.
        events.swap(m_state->queue);
        token = m_state->configuration.projectToken;
        QString host = m_state->configuration.host;
        // Trailing slashes are cut so that the path below is joined with exactly one.
        while (host.endsWith(QLatin1Char('/'))) {
            host.chop(1);
        }
        url = QUrl(host + QStringLiteral("/batch/"));
        if (!m_state->network) {
            m_state->network = new QNetworkAccessManager(QCoreApplication::instance());
            m_state->network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        }
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A stalled request ends with an error after 30 seconds without transfer, so the finished
    // handler runs and `sending` does not stay set.
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = m_state->network->post(request, makeBody(token, events));
    std::weak_ptr<State> weak = m_state;
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [weak, reply, events = std::move(events)]() mutable {
            reply->deleteLater();
            auto state = weak.lock();
            if (!state) {
                return;
            }
            // With no HTTP response the attribute is empty and converts to 0, which counts as a
            // failure below.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            std::lock_guard lock(state->mutex);
            state->sending = false;
            if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
                // Back to the front of the queue for the next flush, within the cap.
                events.insert(events.end(), state->queue.begin(), state->queue.end());
                // With 20 failed events and 990 newer ones the total is 1010, so the 10 oldest are
                // dropped. No retry is scheduled here; the events wait for the next flush.
                if (events.size() > static_cast<std::size_t>(maxQueuedEvents)) {
                    events.erase(events.begin(), events.begin() + (events.size() - maxQueuedEvents));
                }
                state->queue.swap(events);
            }
        });
}

} // namespace quorvane
