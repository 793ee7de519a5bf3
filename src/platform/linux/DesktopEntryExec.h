#pragma once

// The command line of a desktop entry's Exec= key, written and read by the freedesktop.org
// desktop entry rules. It is two layers: the key's value is a string value (a backslash written
// "\\", and "\s", "\n", "\t", "\r"), and inside it every argument that needs it is quoted
// ("…" with ", `, $ and \ escaped by a backslash) and a literal "%" is written "%%", because
// "%u" and its kind are field codes the launcher replaces.
//
// Pure functions; any thread. Nothing throws: text that cannot be written or read gives none.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

class DesktopEntryExec {
public:
    // The Exec= value (as it stands in the file, after "Exec=") that runs `arguments` as they
    // are. Every argument is quoted. None when an argument holds a control character (no
    // desktop entry value may) or the list is empty.
    static std::optional<QString> valueFor(const QStringList& arguments);

    // The arguments that the Exec= value `value` (as it stands in the file) runs, with the
    // field codes that expand to files or URLs left out and "%%" read as "%". None for an
    // unterminated quote, an unknown field code or a command without a program.
    static std::optional<QStringList> split(const QString& value);

    // `text` as a desktop entry string value (a backslash doubled); none when it holds a
    // control character.
    static std::optional<QString> stringValue(const QString& text);
    // The text of a string value: "\s", "\n", "\t", "\r" and "\\" read back; any other
    // backslash stays as it stands.
    static QString unescapeStringValue(const QString& value);
};

} // namespace quorvane
