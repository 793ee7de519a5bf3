#pragma once

// Finds the accessible objects of a process on the assistive-technology bus by their name, and
// where they are on the screen: how a desktop test finds the panel's controls as a screen
// reader would. Every call waits for its answer under a local event loop, so a process can
// look up its own widgets (their answers come from its own main thread). Main thread.

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvane::test {

class AtSpiLookup {
public:
    struct Element {
        QString busName;
        QString path;
        QString name;
        QString description;
        QRect extents;
    };

    AtSpiLookup();
    bool isConnected() const { return m_connection.isConnected(); }

    // The first showing element of `pid` (breadth first) whose name satisfies `matches`.
    std::optional<Element> find(qint64 pid, const std::function<bool(const QString&)>& matches,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::optional<Element> findNamed(qint64 pid, const QString& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return find(
            pid, [&](const QString& candidate) { return candidate == name; }, timeout);
    }
    // Calls `method` of `interface` on `element` and waits for the answer: the reply's
    // arguments, or none when the call failed.
    QVariantList call(const Element& element, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        return call(element.busName, element.path, interface, method, arguments);
    }

private:
    QVariantList call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments);
    std::optional<QString> applicationOf(qint64 pid);

    QDBusConnection m_connection;
};

} // namespace quorvane::test
