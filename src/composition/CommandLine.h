#pragma once

// What `quorvane` is asked on its command line, read before anything opens the display:
//
//   quorvane                       start, or reopen the running program's main window
//   quorvane [--] quorvane://...   what the desktop's URL handler runs for a sign-in callback
//   quorvane --hot-key <id>        what a desktop keybinding of ours runs when its keys are pressed
//   quorvane --help | -h           the arguments, on standard output, status 0
//   quorvane --version             the version and the backend environment, status 0
//
// Beside the URL, before a "--", may stand the options the toolkit reads itself (Qt's and those
// of its X11 platform, listed in toolkitOptions below, each also with "--"): a session manager
// restores the program with "-session <id>", a user may pick "-display", "-style" and the like. They go to
// QApplication and nothing else does: a URL never reaches it, so a crafted one cannot pass as an
// option (Qt reads "-stylesheet" even after "--"). A hot key and a URL do not go together; the
// hot key's id is checked by the instance channel that carries it. Anything else, or one of those options
// without its value, is a usage error (status 2, a message on standard error). Values and pure
// functions; any thread; needs no QCoreApplication.

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvane {

struct CommandLine {
    enum class Action { run, help, version, usageError };
    static constexpr int usageErrorStatus = 2;

    // An option the toolkit takes: "-name value" (also "--name value"), and with `joinedValue`
    // also "-name=value".
    struct ToolkitOption {
        std::string_view name;
        bool takesValue;
        bool joinedValue;
    };
    // Those of Qt 6.4's QApplication and QGuiApplication, and those its xcb platform reads.
    static const std::vector<ToolkitOption>& toolkitOptions();

    Action action = Action::run;
    // The URL to hand over (run only).
    std::optional<QString> url;
    // The hot key a desktop binding reports (run only; never with a URL).
    std::optional<QString> hotKey;
    // Where it stood in the arguments (run with a URL only).
    std::optional<qsizetype> urlPosition;
    // Where the toolkit's options and their values stood in the arguments, in order (run only).
    std::vector<qsizetype> toolkitPositions;
    // The error's message (usageError only).
    QString error;

    // `arguments` without the program's name; positions count from the first of them.
    static CommandLine parse(const QStringList& arguments);
    static CommandLine parse(int argc, char** argv);

    // What QApplication is given: `argv`'s program name and the toolkit's arguments, then a null
    // pointer (pointers into `argv`, which must outlive the application object).
    std::vector<char*> toolkitArgv(char** argv) const;
    // Overwrites the URL's bytes in `argv` with zeros: the process's command line
    // (/proc/<pid>/cmdline) is readable by every local user, and the URL carries the sign-in's
    // code and state. Call it once the URL has been read (`url` holds a copy).
    void eraseUrl(char** argv) const;

    // What the program prints for `help`, `version` and `usageError`, each ending in a newline.
    static QString helpText();
    static QString versionText();
    QString errorText() const;
};

} // namespace quorvane
