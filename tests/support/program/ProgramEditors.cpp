#include "ProgramEditors.h"

#include "ProgramUnderTest.h"
#include "ShellDesktopSupport.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace quorvane::test {

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t homeKey = 110;
constexpr std::uint32_t rightKey = 114;
constexpr std::uint32_t downKey = 116;

} // namespace

std::optional<std::int64_t> ProgramEditors::frontmostPid() {
    const auto front = m_windows.frontmostApplication();
    return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
}

std::int64_t ProgramEditors::launch(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = program.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QProcess* editor = program.launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
    return editor->processId();
}

std::int64_t ProgramEditors::open(ProgramUnderTest& program, const QString& name, const QString& text,
                                  InFront wanted) {
    const std::int64_t pid = launch(program, name, text);
    EXPECT_TRUE(bringToFront(pid, wanted)) << "mousepad " << name.toStdString() << " never came forward";
    return pid;
}

bool ProgramEditors::waitUntilInFront(std::int64_t pid, InFront wanted, std::chrono::milliseconds timeout) {
    x11::KeyObserver windowManager;
    return waitUntil(
        [&] {
            if (frontmostPid() != pid) {
                windowManager.activateWindowOfPid(pid);
            }
            if (frontmostPid() != pid) {
                return false;
            }
            if (wanted.keyboardFocus && windowManager.focusedWindowOfPid(pid) == 0) {
                return false;
            }
            if (!wanted.accessibleFocus) {
                return true;
            }
            const auto focused = m_accessibility.lastFocusedElement();
            return focused && focused->processIdentifier == pid;
        },
        timeout);
}

bool ProgramEditors::bringToFront(std::int64_t pid, InFront wanted) {
    const bool front = waitUntilInFront(pid, wanted);
    spin(400ms);
    return front;
}

bool ProgramEditors::turnTo(std::int64_t pid) {
    if (!waitUntilInFront(pid, {.keyboardFocus = false, .accessibleFocus = false}, 5s)) {
        return false;
    }
    const auto windows = clientWindowsOf(pid);
    return !windows.empty() && clickAt(windows.front().rect);
}

bool ProgramEditors::select(int line, int from, int count) {
    bool posted = m_keys.chord({x11::keycode::leftCtrl, homeKey});
    for (int i = 0; i < line; ++i) {
        posted = posted && m_keys.tap(downKey);
    }
    for (int i = 0; i < from; ++i) {
        posted = posted && m_keys.tap(rightKey);
    }
    posted = posted && m_keys.press(x11::keycode::leftShift);
    for (int i = 0; i < count; ++i) {
        posted = posted && m_keys.tap(rightKey);
    }
    // Shift goes up whatever came before: a held Shift would change every later key.
    posted = m_keys.release(x11::keycode::leftShift) && posted;
    spin(300ms);
    return posted;
}

QString ProgramEditors::text(std::int64_t pid) {
    std::optional<AccessibleTextState> state;
    const auto focused = m_accessibility.lastFocusedElement();
    if (focused && focused->processIdentifier == pid) {
        state = run(m_accessibility.readText(focused->object, 2s));
    }
    if (!state) {
        const auto found = run(m_accessibility.searchFocusedElement(pid, 24, 4000, 3s));
        if (found.element) {
            state = run(m_accessibility.readText(*found.element, 2s));
        }
    }
    return state ? state->text : QString();
}

std::function<QString()> ProgramEditors::focusedView(std::int64_t pid) {
    const auto focused = m_accessibility.lastFocusedElement();
    EXPECT_TRUE(focused && focused->processIdentifier == pid) << "the editor's text view has no focus";
    if (!focused || focused->processIdentifier != pid) {
        return [] { return QString(); };
    }
    return [this, view = focused->object] {
        const auto state = run(m_accessibility.readText(view, 2s));
        return state ? state->text : QString();
    };
}

} // namespace quorvane::test
