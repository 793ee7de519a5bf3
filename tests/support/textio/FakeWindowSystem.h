/*
 * Answers window-system queries from plain fields that a test sets directly or through
 * bringToFront.
 */
#pragma once

#include "platform/WindowSystem.h"

#include <set>

namespace quorvane::test {

class FakeWindowSystem final : public WindowSystem {
public:
    std::optional<FrontmostApplication> frontmostApplication() override { return frontmost; }
    std::optional<std::int64_t> focusWindowProcessIdentifier() override {
        // An explicit focusPid wins, so focus can lie in another process than the frontmost one;
        // without it, focus follows the frontmost application.
        if (focusPid) {
            return focusPid;
        }
        return frontmost ? std::optional<std::int64_t>(frontmost->processIdentifier) : std::nullopt;
    }
    // Any positive pid counts as running until it is put in terminated, so tests need not register
    // processes.
    bool isProcessRunning(std::int64_t pid) override { return pid > 0 && !terminated.count(pid); }
    bool holdsPseudoTerminal(std::int64_t pid) override { return terminals.count(pid) > 0; }

    // Makes `pid` frontmost with the class name `bundle`.
    void bringToFront(std::int64_t pid, const QString& bundle, const QString& title = {}) {
        FrontmostApplication app;
        app.processIdentifier = pid;
        app.bundleIdentifier = bundle;
        // An empty title leaves windowTitle at its default.
        if (!title.isEmpty()) {
            app.windowTitle = title;
        }
        frontmost = app;
    }

    std::optional<FrontmostApplication> frontmost;
    std::optional<std::int64_t> focusPid;
    std::set<std::int64_t> terminated;
    // Processes that hold a pseudo-terminal.
    std::set<std::int64_t> terminals;
};

} // namespace quorvane::test
