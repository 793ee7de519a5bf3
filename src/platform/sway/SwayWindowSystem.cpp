/*
 * Answers questions about the focused sway window from a cached view that IPC events keep current.
 * The window queries go through focused(), which reconnects if needed, applies the waiting events
 * and then either trusts m_focused or walks a fresh tree. m_stale ties the two sides together:
 * onIpcEvent() sets it when an event does not settle which view has the focus, and a completed
 * tree read or a focus event that names a view clears it.
 */
#include "platform/sway/SwayWindowSystem.h"

#include "platform/ProcessFacts.h"
#include "platform/sway/SwayIpcClient.h"

namespace quorvane {

namespace {

QRect rectOf(const QJsonValue& value) {
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                 rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

// A view (a container with a client in it), not a workspace or a split.
bool isView(const QJsonObject& node) {
    return node.contains(QStringLiteral("pid")) && (node.value(QStringLiteral("app_id")).isString() ||
                                                    node.contains(QStringLiteral("window_properties")));
}

// Missing, null, non-string and empty values all become nullopt, so a null app_id lets viewOf()
// fall back to the X11 class.
std::optional<QString> nonEmptyString(const QJsonValue& value) {
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

std::optional<SwayWindowSystem::Focused> SwayWindowSystem::viewOf(const QJsonObject& node) {
    if (!isView(node)) {
        return std::nullopt;
    }
    Focused view;
    FrontmostApplication& app = view.application;
    app.processIdentifier = node.value(QStringLiteral("pid")).toInteger();
    // A Wayland client names itself by app_id; an XWayland view has none and keeps its X11 class,
    // as the X11 side reads it.
    app.bundleIdentifier = nonEmptyString(node.value(QStringLiteral("app_id")));
    if (!app.bundleIdentifier) {
        app.bundleIdentifier = nonEmptyString(
            node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")));
    }
    app.windowTitle = nonEmptyString(node.value(QStringLiteral("name")));
    app.windowID = static_cast<std::uint64_t>(node.value(QStringLiteral("id")).toInteger());
    // window_rect is the client's content, relative to the container (which adds borders and title).
    const QRect container = rectOf(node.value(QStringLiteral("rect")));
    const QRect content = rectOf(node.value(QStringLiteral("window_rect")));
    // A container at (100, 50) whose window_rect is (2, 25, 796, 573) gives the frame (102, 75,
    // 796, 573). An empty window_rect falls back to the container's own rectangle.
    view.frame = content.isEmpty() ? container : content.translated(container.topLeft());
    return view;
}

SwayWindowSystem::SwayWindowSystem(QString socketPath)
    : m_socketPath(socketPath.isEmpty() ? SwayIpcClient::sessionSocketPath() : std::move(socketPath)) {
    // A failure here only leaves m_client null: createIfAvailable() turns that into null, while an
    // object constructed directly tries again at its next query.
    ensureConnected();
}

SwayWindowSystem::~SwayWindowSystem() = default;

std::unique_ptr<SwayWindowSystem> SwayWindowSystem::createIfAvailable(QString socketPath) {
    auto system = std::make_unique<SwayWindowSystem>(std::move(socketPath));
    if (!system->m_client) {
        return nullptr;
    }
    return system;
}

bool SwayWindowSystem::ensureConnected() {
    if (m_client && m_client->isConnected()) {
        return true;
    }
    m_client.reset();
    // Focus changes that happened while there was no connection were never reported, so the cache
    // cannot be carried over to the new one.
    m_stale = true;
    auto client = SwayIpcClient::open(m_socketPath, treeTimeout);
    if (!client || !client->subscribe({SwayIpc::Event::window, SwayIpc::Event::workspace})) {
        return false;
    }
    m_client = std::move(client);
    // Connecting after subscribe() misses nothing, because the client hands events out on a later
    // turn and not from inside its waits.
    connect(m_client.get(), &SwayIpcClient::eventReceived, this, &SwayWindowSystem::onIpcEvent);
    return true;
}

const std::optional<SwayWindowSystem::Focused>& SwayWindowSystem::focused() {
    if (!ensureConnected()) {
        m_focused.reset();
        return m_focused;
    }
    // This runs onIpcEvent() before it returns, so m_stale must be tested after it, not before.
    m_client->dispatchPending();
    if (!m_stale) {
        return m_focused;
    }
    m_focused.reset();
    const auto tree = m_client->request(SwayIpc::Request::getTree, {}, treeTimeout);
    // m_stale stays true when the request fails, so the next call asks again instead of keeping
    // "no window" as the answer.
    if (!tree) {
        return m_focused;
    }
    // The focused node of the tree; when it is a workspace (an empty one) there is no window.
    std::vector<QJsonObject> pending{tree->object()};
    while (!pending.empty()) {
        const QJsonObject node = pending.back();
        pending.pop_back();
        if (node.value(QStringLiteral("focused")).toBool()) {
            m_focused = viewOf(node);
            break;
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
                pending.push_back(child.toObject());
            }
        }
    }
    // "No window focused" is cached as well. An event that came in during the request is handed
    // out after this point and can mark the cache stale again.
    m_stale = false;
    return m_focused;
}

void SwayWindowSystem::onIpcEvent(SwayIpc::Event type, const QJsonObject& payload) {
    const QString change = payload.value(QStringLiteral("change")).toString();
    if (type != SwayIpc::Event::window) {
        // A workspace switch may leave no window focused, and sends no window event then.
        m_stale = true;
        return;
    }
    const QJsonObject container = payload.value(QStringLiteral("container")).toObject();
    const auto id = static_cast<std::uint64_t>(container.value(QStringLiteral("id")).toInteger());
    const bool isFocused = m_focused && m_focused->application.windowID == id;
    if (change == QLatin1String("focus")) {
        m_focused = viewOf(container);
        // A focus event whose container is not a view leaves the answer open, and the next query
        // reads the tree.
        m_stale = !m_focused;
    } else if (change == QLatin1String("title")) {
        if (isFocused) {
            m_focused->application.windowTitle = nonEmptyString(container.value(QStringLiteral("name")));
        }
    } else {
        // A close, a move, a new window beside the focused one: the focus or its place may have
        // changed without a focus event.
        m_stale = true;
    }
}

std::optional<FrontmostApplication> SwayWindowSystem::frontmostApplication() {
    const auto& view = focused();
    if (!view) {
        return std::nullopt;
    }
    return view->application;
}

std::optional<std::int64_t> SwayWindowSystem::focusWindowProcessIdentifier() {
    const auto& view = focused();
    // A node whose pid is not a number reads as 0, which must not be passed on as a process.
    if (!view || view->application.processIdentifier < 1) {
        return std::nullopt;
    }
    return view->application.processIdentifier;
}

std::optional<QRect> SwayWindowSystem::activeWindowFrame() {
    const auto& view = focused();
    if (!view || view->frame.isEmpty()) {
        return std::nullopt;
    }
    return view->frame;
}

bool SwayWindowSystem::isProcessRunning(std::int64_t processIdentifier) {
    return processIsRunning(processIdentifier);
}

bool SwayWindowSystem::holdsPseudoTerminal(std::int64_t processIdentifier) {
    return processHoldsPseudoTerminal(processIdentifier);
}

} // namespace quorvane
