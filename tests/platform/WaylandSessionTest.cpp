// The Wayland session itself (scripts/with-wayland-services, under sway and under KWin): a
// Wayland-native Qt window, a Wayland-native GTK editor and the same editor through XWayland each
// come up and are read over AT-SPI, as the platform layer's tests will need them; and the local
// backend answers on the development build's port inside the session's own network.
#include "WaylandTestSession.h"
#include "support/TestSupport.h"
#include "support/atspi/AtSpiClient.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The names of the top-level accessibles (the windows) of the application whose process is `pid`.
QStringList windowsOnAccessibilityBus(qint64 pid) {
    test::AtSpiClient atspi;
    const AccessibleObjectRef desktop{QStringLiteral("org.a11y.atspi.Registry"),
                                      QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const AccessibleObjectRef& application : atspi.childrenOf(desktop)) {
        const QVariantList owner =
            atspi.call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                       {application.busName});
        if (owner.isEmpty() || owner.constFirst().toLongLong() != pid) {
            continue;
        }
        QStringList names;
        for (const AccessibleObjectRef& window : atspi.childrenOf(application)) {
            names << atspi.nameOf(window);
        }
        return names;
    }
    return {};
}

struct Client {
    const char* what;
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QString windowName; // a part of the window's accessible name
};

class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::wayland::missingSession()) {
            GTEST_SKIP() << *missing;
        }
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    QProcess* launch(const Client& client) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(client.environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(client.program, client.arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << client.program.toStdString();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(WaylandSessionTest, NativeAndXWaylandClientsShowTheirWindowsOverAtSpi) {
    const auto note = [&](const QString& name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("written before the editor opened\n");
        return path;
    };

    // The native clients have no X display to fall back on, and the X client no Wayland socket:
    // each window can only have come up through the path it names.
    const std::vector<Client> clients = {
        {"Qt 6 on Wayland",
         QStringLiteral(QUORVANE_TEXT_TARGET),
         {QStringLiteral("--title"), QStringLiteral("Native Qt target"), QStringLiteral("--text"),
          QStringLiteral("hello")},
         test::wayland::nativeClientEnvironment(),
         QStringLiteral("Native Qt target")},
        {"mousepad (GTK 3) on Wayland",
         QStringLiteral("mousepad"),
         {QStringLiteral("--disable-server"), note(QStringLiteral("on-wayland.txt"))},
         test::wayland::nativeClientEnvironment(),
         QStringLiteral("on-wayland.txt")},
        {"mousepad (GTK 3) through XWayland",
         QStringLiteral("mousepad"),
         {QStringLiteral("--disable-server"), note(QStringLiteral("on-xwayland.txt"))},
         test::wayland::xwaylandClientEnvironment(),
         QStringLiteral("on-xwayland.txt")},
    };
    for (const Client& client : clients) {
        SCOPED_TRACE(client.what);
        QProcess* process = launch(client);
        QStringList windows;
        const bool shown = test::waitUntil(
            [&] {
                windows = windowsOnAccessibilityBus(process->processId());
                return windows.filter(client.windowName).size() == 1;
            },
            15s);
        EXPECT_TRUE(shown) << "windows: " << windows.join(QStringLiteral(", ")).toStdString()
                           << "; output: " << process->readAll().toStdString();
        EXPECT_EQ(process->state(), QProcess::Running);
    }
}

// The program under test finds the local backend on 127.0.0.1:8787; the session's network
// namespace keeps that port its own, and the backend runs from the build tree as the session user.
TEST_F(WaylandSessionTest, LocalBackendAnswersOnTheDevelopmentPort) {
    QProcess* backend = launch({"the local backend",
                                QStringLiteral(QUORVANE_LOCALBACKEND_PATH),
                                {QStringLiteral("--port"), QStringLiteral("8787")},
                                QProcessEnvironment::systemEnvironment(),
                                {}});
    ASSERT_TRUE(test::waitUntil(
        [&] { return backend->canReadLine() || backend->state() != QProcess::Running; }, 10s));
    ASSERT_TRUE(backend->readLine().contains("127.0.0.1:8787")) << backend->readAll().toStdString();

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 8787);
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write("GET /api/releases/latest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"version\":\"0.1.0\"")) << answer.toStdString();
}

} // namespace
} // namespace quorvane
