#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

// Ends a subscription when it goes out of scope. Move-only; owners keep it as a member so the
// subscription ends with them.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(m_cancel, nullptr)) {
            cancel();
        }
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// An observable value: the current value plus the subscribers told of every assignment.
// A subscriber gets the current value first unless it asks for changes only. Subscribers are told after the
// value is stored, so reading the value inside a handler gives the new one. Main-thread use; not thread-safe.
template <typename T> class Published {
public:
    using Handler = std::function<void(const T&)>;
    enum class Delivery { CurrentFirst, ChangesOnly };

    Published() : m_value() {}
    explicit Published(T initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    ~Published() {
        for (auto& entry : *m_subscribers) {
            entry->alive = false;
        }
    }

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }

    // Stores and publishes, even when the value is equal to the old one.
    void set(T value) {
        m_value = std::move(value);
        publish();
    }

    // Stores and publishes only when the value differs. Returns whether it changed.
    bool setIfChanged(T value) {
        if (m_value == value) {
            return false;
        }
        set(std::move(value));
        return true;
    }

    [[nodiscard]] Subscription subscribe(Handler handler, Delivery delivery = Delivery::CurrentFirst) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        m_subscribers->push_back(entry);
        if (delivery == Delivery::CurrentFirst) {
            entry->handler(m_value);
        }
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakList = m_subscribers;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakList, weakEntry] {
            auto list = weakList.lock();
            auto dead = weakEntry.lock();
            if (!list || !dead) {
                return;
            }
            dead->alive = false;
            std::erase(*list, dead);
        });
    }

    std::size_t subscriberCount() const { return m_subscribers->size(); }

private:
    struct Entry {
        Handler handler;
        bool alive;
    };

    void publish() {
        // A handler may subscribe or unsubscribe while we notify: walk a snapshot.
        auto snapshot = *m_subscribers;
        const T current = m_value;
        for (auto& entry : snapshot) {
            if (entry->alive) {
                entry->handler(current);
            }
        }
    }

    T m_value;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_subscribers =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

} // namespace quorvane
