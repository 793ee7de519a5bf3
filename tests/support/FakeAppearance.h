/*
 * Holds one AppearanceSettings value in a Published and serves it through the Appearance
 * interface; the single-field setters build a whole new value and pass it on to set(), so there is
 * one path by which subscribers are told.
 */
#pragma once

#include "platform/Appearance.h"

namespace quorvane::test {

// An appearance a test changes by hand; subscribers hear every real change, as from the portal.
class FakeAppearance final : public Appearance {
public:
    explicit FakeAppearance(AppearanceSettings initial = {}) : m_settings(initial) {}
    AppearanceSettings current() const override { return m_settings.get(); }
    [[nodiscard]] Subscription subscribe(Handler handler) override {
        return m_settings.subscribe(std::move(handler));
    }

    void set(AppearanceSettings settings) { m_settings.setIfChanged(settings); }
    // Works on a copy of the current settings, so a reduce-motion value set earlier survives a
    // change of scheme.
    void setColorScheme(ColorScheme scheme) {
        auto settings = m_settings.get();
        settings.colorScheme = scheme;
        set(settings);
    }
    void setReduceMotion(bool reduceMotion) {
        auto settings = m_settings.get();
        settings.reduceMotion = reduceMotion;
        set(settings);
    }
    std::size_t subscriberCount() const { return m_settings.subscriberCount(); }

private:
    Published<AppearanceSettings> m_settings;
};

} // namespace quorvane::test
