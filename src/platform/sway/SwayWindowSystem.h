#pragma once

#include "platform/WindowSystem.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace quorvane {

class SwayIpcClient;
namespace SwayIpc {
enum class Event : std::uint32_t;
}

// The focused window as sway's tree names it: its process, the app_id (for an XWayland view, its
// X11 class) as the bundle identifier, the title, the container id as the window id and the
// content's rectangle in layout coordinates. A connection of its own is subscribed to window and
// workspace events: focus and title changes update the answer in place, any other change (a
// close, a move, a workspace switch, a reload) has the next call read the tree again. So a call
// costs a look at the socket, and a tree read at most, bounded. A lost socket is reconnected at
// the next call; while sway does not answer there is no front application. Main thread.
class SwayWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds treeTimeout{500};

    // `socketPath` empty: $SWAYSOCK.
    explicit SwayWindowSystem(QString socketPath = {});
    ~SwayWindowSystem() override;

    // A window system for this session when a sway IPC socket answers, else null.
    static std::unique_ptr<SwayWindowSystem> createIfAvailable(QString socketPath = {});

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<std::int64_t> focusWindowProcessIdentifier() override;
    std::optional<QRect> activeWindowFrame() override;
    bool isProcessRunning(std::int64_t processIdentifier) override;
    // From the process's open files in /proc.
    bool holdsPseudoTerminal(std::int64_t processIdentifier) override;

private:
    struct Focused {
        FrontmostApplication application;
        QRect frame;
    };

    static std::optional<Focused> viewOf(const QJsonObject& node);
    bool ensureConnected();
    // The focused window, current: pending events applied, the tree read if they left it unknown.
    const std::optional<Focused>& focused();
    void onIpcEvent(SwayIpc::Event type, const QJsonObject& payload);

    QString m_socketPath;
    std::unique_ptr<SwayIpcClient> m_client;
    std::optional<Focused> m_focused;
    bool m_stale = true;
};

} // namespace quorvane
