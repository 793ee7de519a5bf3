// quorvane_wayland_editor: a Wayland-native Qt editor (run with QT_QPA_PLATFORM=wayland) that
// stands for the application a paste goes into; with a file's path as its argument it starts with
// that file's text, the cursor at its start. It prints, one a line on stdout: "ready" once it
// is shown, active and focused; "key <press|release> <evdev code> <Qt modifiers in hex>" for each
// key event its editor gets; "text <text>" after every change (newlines written "\n");
// "mouse-press <x> <y>" (in the editor) for each button press; "focus-in" and "focus-out".
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

namespace {

void line(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

class Editor final : public QPlainTextEdit {
public:
    Editor() {
        setWindowTitle(QStringLiteral("quorvane wayland editor"));
        resize(600, 400);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            line(QStringLiteral("text ") + toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        say(event, "press");
        QPlainTextEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        say(event, "release");
        QPlainTextEdit::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        line(QStringLiteral("mouse-press %1 %2").arg(event->position().x()).arg(event->position().y()));
        QPlainTextEdit::mousePressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        line(QStringLiteral("focus-in"));
        QPlainTextEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        line(QStringLiteral("focus-out"));
        QPlainTextEdit::focusOutEvent(event);
    }

private:
    static void say(QKeyEvent* event, const char* what) {
        if (event->isAutoRepeat()) {
            return;
        }
        // Qt on Wayland reports xkb keycodes, evdev codes + 8.
        line(QStringLiteral("key %1 %2 %3")
                 .arg(QLatin1String(what))
                 .arg(event->nativeScanCode() - 8)
                 .arg(static_cast<unsigned>(event->modifiers()), 0, 16));
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Editor editor;
    if (argc > 1) {
        QFile document(QString::fromLocal8Bit(argv[1]));
        if (document.open(QIODevice::ReadOnly)) {
            editor.setPlainText(QString::fromUtf8(document.readAll()));
            editor.moveCursor(QTextCursor::Start);
        }
    }
    editor.show();
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &editor, [&editor, poll] {
        if (editor.isActiveWindow() && editor.hasFocus()) {
            poll->stop();
            line(QStringLiteral("ready"));
        }
    });
    poll->start(20);
    return app.exec();
}
