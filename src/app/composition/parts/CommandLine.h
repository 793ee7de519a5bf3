#pragma once

// What `quorvane` is asked on its command line, read before anything opens the display:
//
//   quorvane                       start, or reopen the running program's main window
//   quorvane [--] quorvane://...   what the desktop's URL handler runs for a sign-in callback
//   quorvane --help | -h           the arguments, on standard output, status 0
//   quorvane --version             the version and the backend environment, status 0
//
// Anything else is a usage error (status 2, a message on standard error). Values and pure
// functions; any thread; needs no QCoreApplication.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

struct CommandLine {
    enum class Action { run, help, version, usageError };
    static constexpr int usageErrorStatus = 2;

    Action action = Action::run;
    // The URL to hand over (run only).
    std::optional<QString> url;
    // The error's message (usageError only).
    QString error;

    // `arguments` without the program's name.
    static CommandLine parse(const QStringList& arguments);
    static CommandLine parse(int argc, char** argv);

    // What the program prints for `help`, `version` and `usageError`, each ending in a newline.
    static QString helpText();
    static QString versionText();
    QString errorText() const;
};

} // namespace quorvane
