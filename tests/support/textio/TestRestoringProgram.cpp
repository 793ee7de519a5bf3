// quorvane_test_restoring_program: a Qt program that does what the paste does last: it reads the
// user's clipboard whole and writes it back through the program's own X11 clipboard, so it owns
// the restored contents. Prints "owned" then, and ends normally (application objects destroyed
// in order, as the program's main() ends) when its standard input closes or says "quit".
#include "core/Async.h"
#include "platform/x11/X11Pasteboard.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

QCoro::Task<void> restore(quorvane::X11Pasteboard& board) {
    auto reading = board.readItems({});
    const std::vector<quorvane::PasteboardItem> items = co_await std::move(reading);
    if (items.empty() || !board.writeItems(items)) {
        std::printf("failed\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
        co_return;
    }
    std::printf("owned\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    quorvane::X11Pasteboard board;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0 || QByteArray(line).trimmed() == "quit") {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, &application, [&] { restore(board); });
    return QGuiApplication::exec();
}
