#pragma once

// The desktop tests' own client of the assistive-technology bus, apart from the program's:
// what a screen reader sees of a process (names, tree, states, screen rectangles), so that a test
// finds a control by its accessible name, clicks where it stands, and checks what a capture read
// against what the application itself exposes.
//
// Main thread of a test. Every call waits for its answer (at most 3 s) under a local event loop,
// so a test process can read its own widgets too (their answers come from its main thread); an
// element that does not answer reads as empty. One connection to the bus per client.

#include "platform/AccessibilityClient.h"

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane::test {

class AtSpiClient {
public:
    // An element found by its name, and where it shows on the screen.
    struct Found {
        AccessibleObjectRef object;
        QRect extents;
    };

    // Connects to the accessibility bus the session bus points to; not connected without one.
    AtSpiClient();
    bool isConnected() const { return m_bus.isConnected(); }

    // The accessible name of an element (a control's label, a page's aria-label, a window's title).
    QString nameOf(const AccessibleObjectRef& object);
    std::optional<AccessibleObjectRef> parentOf(const AccessibleObjectRef& object);
    std::vector<AccessibleObjectRef> childrenOf(const AccessibleObjectRef& object);
    std::optional<AccessibleObjectRef> childNamed(const AccessibleObjectRef& object, const QString& name);
    // Its screen rectangle; none when it has no area.
    std::optional<QRect> extentsOf(const AccessibleObjectRef& object);
    // Whether it is showing on the screen, and whether it takes input.
    bool isShowing(const AccessibleObjectRef& object);
    bool isEnabled(const AccessibleObjectRef& object);
    // Calls `method` of `interface` on the element: the reply's arguments, none when it failed.
    QVariantList call(const AccessibleObjectRef& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});

    // The first showing element with an area (depth first below the application objects of
    // process `pid`) whose name satisfies `matches`, or is `name`. One look, no waiting.
    std::optional<Found> find(std::int64_t pid, const std::function<bool(const QString&)>& matches);
    std::optional<Found> find(std::int64_t pid, const QString& name);
    // find() again until it answers or `timeout` passes.
    std::optional<Found> waitFor(std::int64_t pid, const std::function<bool(const QString&)>& matches,
                                 std::chrono::milliseconds timeout);
    std::optional<Found> waitFor(std::int64_t pid, const QString& name, std::chrono::milliseconds timeout);
    // Whether the element find() gives for `name` takes input; none when no such element shows.
    std::optional<bool> isEnabled(std::int64_t pid, const QString& name);

private:
    std::uint32_t statesOf(const AccessibleObjectRef& object);
    std::optional<Found> search(const AccessibleObjectRef& object,
                                const std::function<bool(const QString&)>& matches, int depth, int& budget);

    QDBusConnection m_bus;
};

} // namespace quorvane::test
