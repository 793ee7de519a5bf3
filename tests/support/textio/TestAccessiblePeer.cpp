// A Qt text window that is its own application on the accessibility bus, as slow to name its
// role as a test asks: a busy application or a slow accessibility bus, with a real deadline.
//   quorvane_test_accessible_peer --text TEXT [--select START,END] [--password] [--role-delay MS]
// Qt's own accessibility bridge is kept off; the window's text field is one object with the
// Accessible and Text interfaces (offsets in UTF-16 units, as Qt counts), named by a focus event
// whenever the field gains the focus. GetRole is answered MS milliseconds late, every other call
// at once. With --password the field is a password field holding TEXT, all of it selected, and
// says so in its role. Prints "ready" once shown, and "call MEMBER ARGUMENTS" for each call.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString objectPath = QStringLiteral("/org/a11y/atspi/accessible/field");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint rolePasswordText = 40;
constexpr uint roleText = 61;
constexpr uint stateEditable = 7;
constexpr uint stateFocusable = 11;
constexpr uint stateFocused = 12;
constexpr uint stateShowing = 25;
constexpr uint stateVisible = 30;

void say(const QString& line) {
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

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

// What the field shows, where its selection lies, and where its caret is.
struct FieldState {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    int caret = 0;
};

class AccessibleField final : public QDBusVirtualObject {
public:
    AccessibleField(std::function<FieldState()> state, QWidget* widget, bool password, int roleDelayMs)
        : m_state(std::move(state)), m_widget(widget), m_password(password), m_roleDelayMs(roleDelayMs) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        QStringList arguments;
        for (const QVariant& argument : message.arguments()) {
            arguments << (argument.canConvert<QString>() ? argument.toString() : QStringLiteral("?"));
        }
        say(QStringLiteral("call %1 %2").arg(member, arguments.join(QLatin1Char(' '))).trimmed());
        const FieldState field = m_state();
        QDBusMessage reply;
        if (member == QStringLiteral("GetRole")) {
            reply = message.createReply(QVariant::fromValue(m_password ? rolePasswordText : roleText));
            QTimer::singleShot(m_roleDelayMs, [connection, reply] { connection.send(reply); });
            return true;
        }
        if (member == QStringLiteral("GetState")) {
            uint low =
                (1u << stateEditable) | (1u << stateFocusable) | (1u << stateShowing) | (1u << stateVisible);
            if (m_widget->hasFocus()) {
                low |= 1u << stateFocused;
            }
            reply = message.createReply(QVariant::fromValue(QList<uint>{low, 0u}));
        } else if (member == QStringLiteral("GetInterfaces")) {
            reply = message.createReply(QStringList{accessibleInterface, textInterface});
        } else if (member == QStringLiteral("GetText") && message.arguments().size() == 2) {
            int start = std::clamp(message.arguments().at(0).toInt(), 0, int(field.text.size()));
            int end = message.arguments().at(1).toInt();
            end = end < 0 ? int(field.text.size()) : std::clamp(end, start, int(field.text.size()));
            reply = message.createReply(field.text.mid(start, end - start));
        } else if (member == QStringLiteral("GetNSelections")) {
            reply = message.createReply(field.selectionEnd > field.selectionStart ? 1 : 0);
        } else if (member == QStringLiteral("GetSelection")) {
            reply = message.createReply(QList<QVariant>{field.selectionStart, field.selectionEnd});
        } else if (member == QStringLiteral("Get") && message.interface() == propertiesInterface &&
                   message.arguments().size() == 2 && message.arguments().at(0).toString() == textInterface) {
            const QString property = message.arguments().at(1).toString();
            if (property == QStringLiteral("CharacterCount")) {
                reply = message.createReply(QVariant::fromValue(QDBusVariant(int(field.text.size()))));
            } else if (property == QStringLiteral("CaretOffset")) {
                reply = message.createReply(QVariant::fromValue(QDBusVariant(field.caret)));
            }
        }
        if (reply.type() == QDBusMessage::InvalidMessage) {
            reply =
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        connection.send(reply);
        return true;
    }

private:
    std::function<FieldState()> m_state;
    QWidget* m_widget;
    bool m_password;
    int m_roleDelayMs;
};

} // namespace

int main(int argc, char** argv) {
    // Qt's bridge would expose the window itself: it gets no way to the bus.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent");
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("text"), QStringLiteral("The field's text"), QStringLiteral("text")});
    parser.addOption(
        {QStringLiteral("select"), QStringLiteral("start,end of the selection"), QStringLiteral("range")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("Show a password field")});
    parser.addOption(
        {QStringLiteral("role-delay"), QStringLiteral("Milliseconds before the role"), QStringLiteral("ms")});
    parser.process(app);
    const bool password = parser.isSet(QStringLiteral("password"));
    const QString text = parser.value(QStringLiteral("text"));

    // Asked the way any application asks for the accessibility bus.
    QDBusMessage addressCall =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(addressCall, QDBus::Block, 3000);
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("peer"));
    if (!address.isValid() || !bus.isConnected()) {
        say(QStringLiteral("no accessibility bus"));
        return 1;
    }

    QLineEdit line;
    GuardedEditor editor;
    QWidget* field = &editor;
    std::function<FieldState()> state;
    if (password) {
        line.setEchoMode(QLineEdit::Password);
        line.setText(text);
        line.selectAll();
        field = &line;
        state = [&line] {
            return FieldState{line.displayText(), line.selectionStart(), line.selectionEnd(),
                              line.cursorPosition()};
        };
    } else {
        editor.setPlainText(text);
        const QStringList range = parser.value(QStringLiteral("select")).split(QLatin1Char(','));
        if (range.size() == 2) {
            QTextCursor cursor = editor.textCursor();
            cursor.setPosition(range.at(0).toInt());
            cursor.setPosition(range.at(1).toInt(), QTextCursor::KeepAnchor);
            editor.setTextCursor(cursor);
        }
        state = [&editor] {
            const QTextCursor cursor = editor.textCursor();
            // The raw text keeps every character; block separators become line breaks, one for one.
            return FieldState{
                editor.document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')),
                cursor.selectionStart(), cursor.selectionEnd(), cursor.position()};
        };
    }
    AccessibleField accessible(state, field, password, parser.value(QStringLiteral("role-delay")).toInt());
    bus.registerVirtualObject(objectPath, &accessible);

    QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now != field) {
            return;
        }
        QDBusMessage focused = QDBusMessage::createSignal(
            objectPath, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
        focused << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0));
        bus.send(focused);
    });
    field->setWindowTitle(QStringLiteral("Accessible peer"));
    field->resize(500, 300);
    field->show();
    field->activateWindow();
    field->setFocus();
    QTimer::singleShot(0, [] { say(QStringLiteral("ready")); });
    return app.exec();
}
