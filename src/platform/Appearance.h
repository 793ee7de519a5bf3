#pragma once

// The desktop's look preferences that our own painted views follow: light or dark, and whether
// the user asked for less motion. Main thread only. Never fails: an implementation that cannot
// read the desktop reports the defaults (light, full motion) and keeps them.
// The implementation is owned by the composition root; views hold a reference to it.

#include "core/Published.h"

#include <functional>

namespace quorvane {

enum class ColorScheme { Light, Dark };

struct AppearanceSettings {
    ColorScheme colorScheme = ColorScheme::Light;
    // Shorter animations or none, fades instead of scale transitions, no looping motion.
    bool reduceMotion = false;

    bool operator==(const AppearanceSettings&) const = default;
};

class Appearance {
public:
    using Handler = std::function<void(const AppearanceSettings&)>;

    virtual ~Appearance() = default;
    virtual AppearanceSettings current() const = 0;
    // The handler gets the current settings at once, then every change (only real changes).
    [[nodiscard]] virtual Subscription subscribe(Handler handler) = 0;
};

// An appearance that never changes: for views drawn at a fixed look (demonstration scenes,
// screenshots) and for hosts without a desktop to ask.
class FixedAppearance final : public Appearance {
public:
    explicit FixedAppearance(AppearanceSettings settings = {}) : m_settings(settings) {}
    AppearanceSettings current() const override { return m_settings; }
    [[nodiscard]] Subscription subscribe(Handler handler) override {
        handler(m_settings);
        return {};
    }

private:
    AppearanceSettings m_settings;
};

} // namespace quorvane
