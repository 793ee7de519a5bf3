// quorvane_key_target: a small Qt window that takes the focus and prints every key and focus
// event it receives on stdout, one a line ("press 45", "release 45", "focus-in", "focus-out"),
// after "ready" once it is shown and active. Desktop tests use it as the focused application.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Target final : public QWidget {
public:
    Target() {
        setWindowTitle(QStringLiteral("quorvane key target"));
        setFocusPolicy(Qt::StrongFocus);
        resize(400, 300);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { say(event, "press"); }
    void keyReleaseEvent(QKeyEvent* event) override { say(event, "release"); }
    void focusInEvent(QFocusEvent*) override { line("focus-in"); }
    void focusOutEvent(QFocusEvent*) override { line("focus-out"); }

private:
    static void line(const char* text) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    static void say(QKeyEvent* event, const char* what) {
        if (event->isAutoRepeat()) {
            std::printf("%s-repeat %u\n", what, event->nativeScanCode());
        } else {
            std::printf("%s %u\n", what, event->nativeScanCode());
        }
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Target target;
    target.show();
    target.activateWindow();
    target.raise();
    target.setFocus();
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &target, [&target, poll] {
        if (target.isActiveWindow() && target.hasFocus()) {
            poll->stop();
            std::printf("ready\n");
            std::fflush(stdout);
        } else {
            target.activateWindow();
        }
    });
    poll->start(20);
    return app.exec();
}
