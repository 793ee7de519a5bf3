#pragma once

#include "platform/AccessibilityClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <memory>

namespace quorvane {

// AT-SPI 2 over QtDBus. At start it switches org.a11y.Status.IsEnabled on (applications
// started afterwards expose their text), connects to the accessibility bus and listens to the
// focus events, so the focused element is known without walking any tree. Main thread.
class AtSpiAccessibilityClient final : public QObject, public AccessibilityClient {
    Q_OBJECT
public:
    explicit AtSpiAccessibilityClient(QObject* parent = nullptr);
    ~AtSpiAccessibilityClient() override;

    bool start() override;
    bool isAvailable() override;
    // The connection to the accessibility bus once started: another listener on that bus (the
    // window system of a desktop that only AT-SPI tells about) shares it. None before start or
    // when there is no bus.
    std::optional<QDBusConnection> accessibilityBus() const;
    std::optional<AccessibleFocusedElement> lastFocusedElement() override;
    std::optional<AccessibleObjectRef> lastFocusedTextElement(std::int64_t processIdentifier) override;
    QCoro::Task<SearchResult> searchFocusedElement(std::int64_t processIdentifier, int maxDepth,
                                                   int maxVisited,
                                                   std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleElementDescription>>
    describe(AccessibleObjectRef object, std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleTextState>> readTextState(AccessibleObjectRef object,
                                                                  std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<QString>> textBetween(AccessibleObjectRef object, std::int64_t start,
                                                    std::int64_t end,
                                                    std::chrono::milliseconds timeout) override;
    QCoro::Task<Sibling> sibling(AccessibleObjectRef object, int step,
                                 std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleObjectRef>>
    embeddedObjectAt(AccessibleObjectRef object, std::int64_t offset,
                     std::chrono::milliseconds timeout) override;

private Q_SLOTS:
    void onStateChanged(const QDBusMessage& message);
    void onFocus(const QDBusMessage& message);

private:
    void noteFocus(const QString& busName, const QString& path);
    QCoro::Task<std::optional<QDBusMessage>> call(AccessibleObjectRef object, QString interface,
                                                  QString method, QList<QVariant> arguments,
                                                  std::chrono::milliseconds timeout);
    std::optional<std::int64_t> processOf(const QString& busName);
    void noteTextElement(std::int64_t processIdentifier, const AccessibleObjectRef& object);

    std::unique_ptr<QDBusConnection> m_bus;
    bool m_started = false;
    std::optional<AccessibleFocusedElement> m_lastFocused;
    QHash<QString, std::int64_t> m_processByBusName;
    QHash<std::int64_t, AccessibleObjectRef> m_textElementByProcess;
};

} // namespace quorvane
