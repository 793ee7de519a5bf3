// A Qt text editor the desktop tests paste into and read from.
//   quorvane_test_text_target --title T --text TEXT [--select START,END] [--report FILE] [--password]
// The document's text is written to FILE after every change. Positions are UTF-16 units.
// With --password the window is a password field holding TEXT, all of it selected.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>

namespace {

// Pasting with no clipboard owner hands Qt 6.4.2 a null source: refuse it instead of crashing.
class GuardedEditor final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return source && QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (source) {
            QPlainTextEdit::insertFromMimeData(source);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("title"), QStringLiteral("Window title"), QStringLiteral("title")});
    parser.addOption({QStringLiteral("text"), QStringLiteral("Initial text"), QStringLiteral("text")});
    parser.addOption(
        {QStringLiteral("select"), QStringLiteral("Selection start,end"), QStringLiteral("range")});
    parser.addOption(
        {QStringLiteral("report"), QStringLiteral("File to write the text to"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("Show a password field")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("password"))) {
        static QLineEdit field;
        field.setEchoMode(QLineEdit::Password);
        field.setWindowTitle(parser.value(QStringLiteral("title")));
        field.setText(parser.value(QStringLiteral("text")));
        field.selectAll();
        field.resize(300, 40);
        field.show();
        field.activateWindow();
        field.setFocus();
        return app.exec();
    }

    GuardedEditor editor;
    editor.setWindowTitle(parser.value(QStringLiteral("title")));
    editor.setPlainText(parser.value(QStringLiteral("text")));
    const QString report = parser.value(QStringLiteral("report"));
    auto write = [&] {
        if (report.isEmpty()) {
            return;
        }
        QSaveFile file(report);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(editor.toPlainText().toUtf8());
            file.commit();
        }
    };
    QObject::connect(&editor, &QPlainTextEdit::textChanged, write);
    const QStringList range = parser.value(QStringLiteral("select")).split(QLatin1Char(','));
    if (range.size() == 2) {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(range[0].toInt());
        cursor.setPosition(range[1].toInt(), QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
    editor.resize(500, 300);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    write();
    return app.exec();
}
