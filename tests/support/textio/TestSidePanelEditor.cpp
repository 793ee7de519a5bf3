// An editor window as desktop tests need it: a side panel with a document list, a text view
// and a status bar with a button. The text view starts with the focus and `--select` selected.
// Like some editors built on KDE Frameworks, it announces the focus of other objects while its
// text view keeps the focus and the selection: Ctrl+F5 announces the list's current cell,
// Ctrl+F6 the status bar's button. It prints "ready" once shown.
#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("text"), QStringLiteral("The document's text"), QStringLiteral("text")});
    parser.addOption(
        {QStringLiteral("select"), QStringLiteral("start,end of the selection"), QStringLiteral("range")});
    parser.process(app);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Side panel editor"));
    auto* central = new QWidget(&window);
    auto* layout = new QHBoxLayout(central);
    auto* documents = new QListWidget(central);
    documents->setAccessibleName(QStringLiteral("Documents"));
    documents->addItems(
        {QStringLiteral("notes.txt"), QStringLiteral("letter.txt"), QStringLiteral("todo.txt")});
    documents->setCurrentRow(0);
    documents->setFocusPolicy(Qt::ClickFocus);
    auto* view = new QPlainTextEdit(central);
    view->setAccessibleName(QStringLiteral("Text view"));
    view->setPlainText(parser.value(QStringLiteral("text")));
    layout->addWidget(documents, 1);
    layout->addWidget(view, 3);
    window.setCentralWidget(central);
    auto* button = new QToolButton(&window);
    button->setText(QStringLiteral("Line 1, Column 1"));
    button->setAccessibleName(QStringLiteral("Cursor position"));
    button->setFocusPolicy(Qt::ClickFocus);
    window.statusBar()->addPermanentWidget(button);

    const QStringList range = parser.value(QStringLiteral("select")).split(QLatin1Char(','));
    if (range.size() == 2) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(range.at(0).toInt());
        cursor.setPosition(range.at(1).toInt(), QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }

    // A focus event naming `object` (or its child), though the keyboard focus stays in the view.
    auto announce = [](QObject* object, int child) {
        QAccessibleEvent event(object, QAccessible::Focus);
        if (child >= 0) {
            event.setChild(child);
        }
        QAccessible::updateAccessibility(&event);
    };
    auto* cellShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5), &window);
    QObject::connect(cellShortcut, &QShortcut::activated, [&] { announce(documents, 0); });
    auto* buttonShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), &window);
    QObject::connect(buttonShortcut, &QShortcut::activated, [&] { announce(button, -1); });

    window.resize(900, 500);
    window.show();
    view->setFocus();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
