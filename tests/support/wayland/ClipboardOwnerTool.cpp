// quorvane_clipboard_owner: another application that owns the clipboard with several formats at
// once (wl-copy and xclip serve one), as a user's copy leaves it. Its arguments are pairs of a MIME
// type and the data in hexadecimal; it takes the clipboard through Qt on its platform (run it on
// xcb: an X11 client owns the clipboard under XWayland without the keyboard focus, where a Wayland
// client needs it), prints "owned" and serves the formats until it is ended or loses the clipboard
// (then it prints "lost" and stays, as an application does).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
        std::fprintf(stderr, "usage: quorvane_clipboard_owner TYPE HEX [TYPE HEX]...\n");
        return 2;
    }
    auto* formats = new QMimeData;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        formats->setData(arguments.at(i), QByteArray::fromHex(arguments.at(i + 1).toLatin1()));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(formats);
    QObject::connect(clipboard, &QClipboard::dataChanged, &application, [clipboard] {
        if (!clipboard->ownsClipboard()) {
            std::printf("lost\n");
            std::fflush(stdout);
        }
    });
    std::printf("owned\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
