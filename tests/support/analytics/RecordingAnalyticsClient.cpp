/*
 * Records analytics calls in memory so that a test can ask afterwards what was sent. setup()
 * stores the configuration, whose before-send hook capture() then applies to later events.
 * identify(), reset() and setIds() move the current ids. Every method takes the same mutex, and
 * the readers return copies, so results stay valid while other threads go on capturing.
 */
#include "analytics/RecordingAnalyticsClient.h"

namespace quorvane::test {

void RecordingAnalyticsClient::setup(const AnalyticsClientConfiguration& configuration) {
    std::lock_guard lock(m_mutex);
    ++m_setupCount;
    m_configuration = configuration;
}

// The hook runs while the mutex is held, and the mutex is not recursive, so a hook must not call
// back into this client. Before setup(), or without a hook, the properties are kept as given.
void RecordingAnalyticsClient::capture(const QString& event, const AnalyticsProperties& properties) {
    std::lock_guard lock(m_mutex);
    AnalyticsProperties sent = properties;
    if (m_configuration && m_configuration->beforeSend) {
        sent = m_configuration->beforeSend(event, properties);
    }
    m_events.push_back({event, sent});
}

// The anonymous id stays as it was, so the two ids can differ from here on; the person properties
// are not recorded.
void RecordingAnalyticsClient::identify(const QString& distinctId, const AnalyticsProperties&) {
    std::lock_guard lock(m_mutex);
    m_identified.push_back(distinctId);
    m_distinctId = distinctId;
}

// Drops back to the anonymous id but keeps the recorded events, identified ids and counts.
void RecordingAnalyticsClient::reset() {
    std::lock_guard lock(m_mutex);
    ++m_resets;
    m_distinctId = m_anonymousId;
}

void RecordingAnalyticsClient::flush() {
    std::lock_guard lock(m_mutex);
    ++m_flushes;
}

QString RecordingAnalyticsClient::distinctId() const {
    std::lock_guard lock(m_mutex);
    return m_distinctId;
}

QString RecordingAnalyticsClient::anonymousId() const {
    std::lock_guard lock(m_mutex);
    return m_anonymousId;
}

// Sets the ids directly, without adding an entry to identifiedIds().
void RecordingAnalyticsClient::setIds(const QString& distinctId, const QString& anonymousId) {
    std::lock_guard lock(m_mutex);
    m_distinctId = distinctId;
    m_anonymousId = anonymousId;
}

int RecordingAnalyticsClient::setupCount() const {
    std::lock_guard lock(m_mutex);
    return m_setupCount;
}

std::optional<AnalyticsClientConfiguration> RecordingAnalyticsClient::configuration() const {
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

std::vector<RecordingAnalyticsClient::Event> RecordingAnalyticsClient::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<QString> RecordingAnalyticsClient::eventNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<QString> names;
    for (const auto& event : m_events) {
        names.push_back(event.name);
    }
    return names;
}

std::vector<QString> RecordingAnalyticsClient::identifiedIds() const {
    std::lock_guard lock(m_mutex);
    return m_identified;
}

int RecordingAnalyticsClient::resetCount() const {
    std::lock_guard lock(m_mutex);
    return m_resets;
}

int RecordingAnalyticsClient::flushCount() const {
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

} // namespace quorvane::test
