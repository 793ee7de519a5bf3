/*
 * Captures text from real Qt widgets in one window through AccessibilityTextService, with
 * captureOwnTextField plugged in as its source for this process. Each row of a table sets the echo
 * mode, focus and selection, in that order, and then captures. The outcome is either a snapshot or
 * an error code. The widgets are shared by the rows, so each row has to set all the state it
 * depends on.
 */
#include "composition/OwnTextFieldCapture.h"

#include "support/TestSupport.h"
#include "textio/AccessibilityTextService.h"
#include "textio/FakeAccessibilityClient.h"
#include "textio/FakeWindowSystem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// This program's own text fields, which the composition root's capture reads from the widgets
// (the accessibility bus is not asked).

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Code = AccessibilityTextServiceErrorCode;

// Gives nullopt both when the body throws nothing and when it throws some other error type. A row
// that expects success therefore relies on the snapshot checks as well.
std::optional<Code> errorCodeOf(const std::function<void()>& body) {
    const auto error = test::thrownBy(body);
    if (const auto* found = errorAs<AccessibilityTextServiceError>(error)) {
        return found->code();
    }
    return std::nullopt;
}

TEST(OwnTextFieldCapture, TheFocusedFieldIsReadThroughTheAccessibilityTextService) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // QString counts UTF-16 units and the emoji takes two, so the text is five units long: a at 0,
    // the emoji at 1 and 2, c at 3, d at 4.
    auto* field = new QLineEdit(QStringLiteral("a\U0001F600cd"), &window);
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.setWindowTitle(QStringLiteral("Settings"));
    window.show();
    // QApplication::focusWidget() stays null while no window is active, and the wait in the loop
    // depends on it.
    QApplication::setActiveWindow(&window);
    test::FakeAccessibilityClient client;
    test::FakeWindowSystem windows;
    AccessibilityTextService service{client, windows};
    // As the composition root hands it in.
    service.ownApplicationCapture = captureOwnTextField;
    service.ownProcessIdentifier = QCoreApplication::applicationPid();
    client.available = false; // no accessibility needed for our own widgets
    const auto capture = [&service](bool allowsEmpty) {
        return service.captureFocusedElement(
            RunningApplication{QCoreApplication::applicationPid(), QStringLiteral("quorvane")}, std::nullopt,
            true, allowsEmpty);
    };

    struct Case {
        const char* name;
        QWidget* focus;
        int selectionStart;
        int selectionLength;
        QLineEdit::EchoMode echo;
        bool allowsEmpty;
        std::optional<Code> error;
        QString selected;
        TextRange range;
    };
    // Start 1 with length 3 covers both units of the emoji and the c, hence the range {1, 3}. The
    // caret at 3 sits just after the emoji.
    const Case cases[] = {
        {"selection",
         field,
         1,
         3,
         QLineEdit::Normal,
         false,
         std::nullopt,
         QStringLiteral("\U0001F600c"),
         {1, 3}},
        {"caret, empty not allowed", field, 2, 0, QLineEdit::Normal, false, Code::selectionEmpty, {}, {}},
        {"caret, empty allowed", field, 3, 0, QLineEdit::Normal, true, std::nullopt, QString(), {3, 0}},
        {"password field", field, 0, 2, QLineEdit::Password, false, Code::secureTextField, {}, {}},
        {"no text widget", button, 0, 0, QLineEdit::Normal, false, Code::focusedElementUnavailable, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setEchoMode(c.echo);
        c.focus->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == c.focus; }, 2s));
        if (c.selectionLength > 0) {
            // One of these calls runs in each row, also when the button has the focus. Placing the
            // cursor drops the selection left by an earlier row.
            field->setSelection(c.selectionStart, c.selectionLength);
        } else {
            field->setCursorPosition(c.selectionStart);
        }
        // A fresh snapshot for each row keeps an earlier row's text from satisfying the checks
        // below.
        FocusedElementSnapshot snapshot;
        const auto code = errorCodeOf([&] { snapshot = test::run(capture(c.allowsEmpty)); });
        EXPECT_EQ(code, c.error);
        if (!c.error) {
            EXPECT_EQ(snapshot.selectedText, c.selected);
            EXPECT_EQ(snapshot.fullText, field->text());
            EXPECT_EQ(snapshot.selectedRange, c.range);
            EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Settings"));
        }
    }
    // Checked after the last row, so it covers the refused captures too.
    EXPECT_TRUE(client.calls.isEmpty());
}

} // namespace
} // namespace quorvane
