#pragma once

// The program's one instance of a service, as the composition root installed it. The landed
// `X::shared()` accessors return `InstalledInstance<X>::get()`: they never build anything
// themselves, so the platform implementations and the settings database are chosen in one
// place (src/composition).
//
// Thread: install and uninstall on the main thread, while nothing else runs; get() from any
// thread the instance itself allows. Errors: get() with nothing installed stops the program
// with the name of the accessor: that is a wiring fault, not a condition to recover from.
// Ownership: the installer owns the instance (or the provider that makes it on first use) and
// uninstalls it before destroying it.

#include <QtGlobal>
#include <functional>
#include <mutex>

namespace quorvane {

template <typename T> class InstalledInstance {
public:
    using Provider = std::function<T&()>;

    static void install(Provider provider) {
        std::lock_guard guard(state().mutex);
        state().provider = std::move(provider);
    }
    static void uninstall() {
        std::lock_guard guard(state().mutex);
        state().provider = {};
    }
    static bool isInstalled() {
        std::lock_guard guard(state().mutex);
        return static_cast<bool>(state().provider);
    }
    // `accessor` names the caller in the fatal message ("AppSettings::shared()").
    static T& get(const char* accessor) {
        Provider provider;
        {
            std::lock_guard guard(state().mutex);
            provider = state().provider;
        }
        if (!provider) {
            qFatal("%s: no instance installed (make the program's CompositionRoot first, or hand the "
                   "instance in)",
                   accessor);
        }
        return provider();
    }

private:
    struct State {
        std::mutex mutex;
        Provider provider;
    };
    static State& state() {
        static State instance;
        return instance;
    }
};

} // namespace quorvane
