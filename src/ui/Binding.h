#pragma once

// A read-write link to a value owned elsewhere (a view model, a settings store, a test): the
// control reads through `get` and writes through `set`, and the owner stays the only store.
// Main thread. `constant` gives a binding that always reads one value and ignores writes, for
// controls drawn from fixed values (demonstration scenes, screenshots).

#include <functional>
#include <memory>

namespace quorvane {

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const { return get ? get() : T{}; }
    void write(T newValue) const {
        if (set) {
            set(std::move(newValue));
        }
    }

    static Binding constant(T value) {
        return {[value] { return value; }, [](T) {}};
    }
    // A binding to a value the binding itself holds: for tests and standalone controls.
    static Binding stored(T initial) {
        auto storage = std::make_shared<T>(std::move(initial));
        return {[storage] { return *storage; }, [storage](T newValue) { *storage = std::move(newValue); }};
    }
};

} // namespace quorvane
