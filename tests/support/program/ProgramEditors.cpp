#include "ProgramEditors.h"

#include "ProgramUnderTest.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace quorvane::test {

using namespace std::chrono_literals;

std::optional<std::int64_t> frontmostPid(WindowSystem& windows) {
    const auto front = windows.frontmostApplication();
    return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
}

std::int64_t launchEditor(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = program.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QProcess* editor = program.launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
    return editor->processId();
}

bool waitUntilInFront(WindowSystem& windows, AccessibilityClient& accessibility, std::int64_t pid,
                      InFront wanted, std::chrono::milliseconds timeout) {
    x11::KeyObserver windowManager;
    return waitUntil(
        [&] {
            if (frontmostPid(windows) != pid) {
                windowManager.activateWindowOfPid(pid);
            }
            if (frontmostPid(windows) != pid) {
                return false;
            }
            if (wanted.keyboardFocus && windowManager.focusedWindowOfPid(pid) == 0) {
                return false;
            }
            if (!wanted.accessibleFocus) {
                return true;
            }
            const auto focused = accessibility.lastFocusedElement();
            return focused && focused->processIdentifier == pid;
        },
        timeout);
}

QString editorText(AccessibilityClient& accessibility, std::int64_t pid) {
    std::optional<AccessibleTextState> state;
    const auto focused = accessibility.lastFocusedElement();
    if (focused && focused->processIdentifier == pid) {
        state = run(accessibility.readText(focused->object, 2s));
    }
    if (!state) {
        const auto found = run(accessibility.searchFocusedElement(pid, 24, 4000, 3s));
        if (found.element) {
            state = run(accessibility.readText(*found.element, 2s));
        }
    }
    return state ? state->text : QString();
}

} // namespace quorvane::test
