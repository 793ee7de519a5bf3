// The program's entry: one tray application per user. The process's memory is kept out of core
// files first (ProcessPrivacy.h), then the command line is read (CommandLine.h) and a callback URL erased
// from it; a start while another copy runs hands it the request (a sign-in callback URL, a hot
// key a desktop binding reports, or "reopen") and ends; otherwise the application object (given
// only the toolkit's options) and the composition of the whole program (ProgramComposition.h)
// are made and the event loop runs until Quit, SIGINT or SIGTERM. A hot key with nobody running
// is such a plain start: its binding outlived a run that crashed, and the press is not replayed
// into a program that has only just begun.

#include "composition/CommandLine.h"
#include "composition/DisplayServer.h"
#include "composition/ProcessMemory.h"
#include "composition/ProcessPrivacy.h"
#include "composition/TerminationSignals.h"
#include "composition/parts/ProgramComposition.h"
#include "shell/AppLaunchFlags.h"
#include "shell/SingleInstanceChannel.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quorvane;

namespace {

constexpr std::chrono::seconds startupSettleTime{5};

int print(std::FILE* stream, const QString& text, int status) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    keepMemoryOutOfCoreFiles();
    limitAllocatorArenas();
    const CommandLine line = CommandLine::parse(argc, argv);
    line.eraseUrl(argv);
    switch (line.action) {
    case CommandLine::Action::help:
        return print(stdout, CommandLine::helpText(), 0);
    case CommandLine::Action::version:
        return print(stdout, CommandLine::versionText(), 0);
    case CommandLine::Action::usageError:
        return print(stderr, line.errorText(), CommandLine::usageErrorStatus);
    case CommandLine::Action::run:
        break;
    }
    const ApplicationRuntimeMode mode = currentApplicationRuntimeMode();

    // Before any display connection: is the program already running?
    QString socketPath;
    std::unique_ptr<InstanceStartLock> startLock;
    if (AppLaunchFlags::forMode(mode).wiring) {
        const QString folder = InstanceChannel::privateFolder();
        if (!folder.isEmpty()) {
            socketPath = InstanceChannel::socketPathIn(folder);
            startLock = std::make_unique<InstanceStartLock>(folder);
            const InstanceRequest request = line.url      ? InstanceRequest::open(*line.url)
                                            : line.hotKey ? InstanceRequest::hotKey(*line.hotKey)
                                                          : InstanceRequest::reopen();
            switch (forwardToRunningInstance(socketPath, request)) {
            case ForwardResult::delivered:
                return 0;
            case ForwardResult::refused:
                return 1;
            case ForwardResult::noInstance:
                break;
            }
        }
    }

    // The unit-test mode never reaches the user's display, nor lets an option point Qt at one.
    std::vector<char*> toolkitArgv = line.toolkitArgv(argv);
    if (mode == ApplicationRuntimeMode::unitTest) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        toolkitArgv = {argv[0], nullptr};
    } else if (chooseDisplayServer() == DisplayServer::waylandWithoutXWayland) {
        return print(stderr, missingXWaylandText(), 1);
    }
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
    QApplication application(toolkitArgc, toolkitArgv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's global pool runs the raster engine's split fills and our blocking file and keyring
    // reads, in bursts: an idle worker need not wait 30 s (Qt's default) for the next one.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    quitOnTerminationSignals(application);

    std::unique_ptr<InstanceListener> listener;
    if (startLock) {
        listener = std::make_unique<InstanceListener>();
        if (!listener->listen(socketPath)) {
            listener.reset();
        }
        startLock->unlock();
    }

    ProgramComposition program(mode, listener.get());
    program.start(line.url);
    // What start-up allocated and freed again (the first layouts, the settings and keyring reads)
    // goes back to the system once the first windows have settled.
    QTimer::singleShot(startupSettleTime, &application, [] { returnFreedMemory(); });
    return QApplication::exec();
}
