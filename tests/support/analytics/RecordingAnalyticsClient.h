#pragma once

#include "shared/AnalyticsClient.h"

#include <QString>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvane::test {

// An analytics client that keeps every call, for tests. It runs the configured before-send hook
// on each captured event as a real client does, so `events()` holds what would leave the
// machine. Thread-safe.
//
//   auto client = std::make_shared<RecordingAnalyticsClient>();
//   AnalyticsService service({.userDefaults = db, .client = client});
//   service.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
//   service.capture(AnalyticsEvent::appOpened);
//   EXPECT_EQ(client->events().back().name, "app_opened");
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    struct Event {
        QString name;
        AnalyticsProperties properties;
    };

    void setup(const AnalyticsClientConfiguration& configuration) override;
    void capture(const QString& event, const AnalyticsProperties& properties) override;
    void identify(const QString& distinctId, const AnalyticsProperties& personProperties) override;
    void reset() override;
    void flush() override;
    QString distinctId() const override;
    QString anonymousId() const override;

    // What the ids read as (an identified client has a distinct id that differs from the
    // anonymous one).
    void setIds(const QString& distinctId, const QString& anonymousId);

    int setupCount() const;
    std::optional<AnalyticsClientConfiguration> configuration() const;
    std::vector<Event> events() const;
    std::vector<QString> eventNames() const;
    std::vector<QString> identifiedIds() const;
    int resetCount() const;
    int flushCount() const;

private:
    mutable std::mutex m_mutex;
    int m_setupCount = 0;
    std::optional<AnalyticsClientConfiguration> m_configuration;
    std::vector<Event> m_events;
    std::vector<QString> m_identified;
    int m_resets = 0;
    int m_flushes = 0;
    QString m_distinctId;
    QString m_anonymousId;
};

} // namespace quorvane::test
