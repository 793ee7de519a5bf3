// quorvane-localbackend [--port N] [--chunk-delay-ms N]
//
// Serves the backend's HTTP API on 127.0.0.1 (port 8787 unless told otherwise; 0 picks a free
// port). The first line on standard output names the address it listens on:
//   quorvane-localbackend listening on http://127.0.0.1:PORT
#include "LocalBackendServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// Turns the two command-line options into a configured server, then runs Qt's event loop, whose
// result becomes the exit code. Bad option values return 2 before a server exists; a failed listen
// returns 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local backend for development and tests (127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption delayOption(QStringLiteral("chunk-delay-ms"),
                                         QStringLiteral("Delay between the lines of a streamed answer."),
                                         QStringLiteral("ms"), QStringLiteral("15"));
    parser.addOption(portOption);
    parser.addOption(delayOption);
    // Exits the process itself on --help or an unknown option, so the code below runs only with a
    // well-formed command line.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // "-1" or "abc" clears ok; 65536 parses but fails the range check, which keeps the quint16
    // cast below from wrapping it to 0.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "quorvane-localbackend: --port takes a number from 0 to 65535\n");
        return 2;
    }
    const int delay = parser.value(delayOption).toInt(&ok);
    if (!ok || delay < 0 || delay > 10000) {
        std::fprintf(stderr, "quorvane-localbackend: --chunk-delay-ms takes a number from 0 to 10000\n");
        return 2;
    }

    localbackend::LocalBackendServer server;
    server.setChunkDelayMs(delay);
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "quorvane-localbackend: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // Prints server.port(), not the requested value, because a request for 0 doesn't name the real
    // port.
    std::printf("quorvane-localbackend listening on http://127.0.0.1:%u\n",
                static_cast<unsigned>(server.port()));
    // Piped stdout is usually block-buffered, so without this a waiting parent process might not
    // see the line while exec() runs.
    std::fflush(stdout);
    return app.exec();
}
