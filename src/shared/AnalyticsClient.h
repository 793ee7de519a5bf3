#pragma once

#include "shared/AnalyticsEvent.h"

#include <QString>
#include <functional>

namespace quorvane {

// How the analytics client is set up. Every automatic capture is off: the program reports only
// the events it names itself.
struct AnalyticsClientConfiguration {
    QString projectToken;
    // HTTPS base URL of the ingestion service.
    QString host;
    bool captureApplicationLifecycleEvents = false;
    bool captureScreenViews = false;
    bool automaticInstrumentation = false;
    bool preloadFeatureFlags = false;
    bool sendFeatureFlagEvents = false;
    bool defaultPersonProperties = false;
    bool captureErrorsAndCrashes = false;
    // Runs on every event the client is about to send, its own ones included; returns the
    // properties that are sent instead.
    std::function<AnalyticsProperties(const QString& event, const AnalyticsProperties& properties)>
        beforeSend;
};

// The product-analytics client behind the facade. Implementations accept calls from any thread.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void setup(const AnalyticsClientConfiguration& configuration) = 0;
    virtual void capture(const QString& event, const AnalyticsProperties& properties) = 0;
    virtual void identify(const QString& distinctId, const AnalyticsProperties& personProperties) = 0;
    virtual void reset() = 0;
    virtual void flush() = 0;
    virtual QString distinctId() const = 0;
    virtual QString anonymousId() const = 0;
};

// The client of a build without a project token: analytics off, nothing leaves the machine.
class NullAnalyticsClient final : public AnalyticsClient {
public:
    void setup(const AnalyticsClientConfiguration&) override {}
    void capture(const QString&, const AnalyticsProperties&) override {}
    void identify(const QString&, const AnalyticsProperties&) override {}
    void reset() override {}
    void flush() override {}
    QString distinctId() const override { return {}; }
    QString anonymousId() const override { return {}; }
};

} // namespace quorvane
