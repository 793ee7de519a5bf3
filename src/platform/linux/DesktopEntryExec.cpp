/*
 * Converts between an argument list and the Exec value of a desktop entry. The value has two
 * layers of escaping: quoting of the arguments, and around it the escaping of desktop entry
 * strings. valueFor applies the quoting and then stringValue; split undoes them in the opposite
 * order, starting with unescapeStringValue. Input that cannot be represented or parsed gives an
 * empty optional instead of a partial command.
 */
#include "platform/linux/DesktopEntryExec.h"

namespace quorvane {
namespace {

// Covers tab and line breaks as well as the other characters below 0x20, and delete (0x7f).
bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// Field codes a launcher replaces by files, URLs, the icon, the name or the entry's path.
bool isFieldCode(QChar code) {
    return QStringLiteral("fFuUdDnNickvm").contains(code);
}

} // namespace

// Doubles backslashes, the one escape needed once control characters are refused: a\b becomes
// a\\b.
std::optional<QString> DesktopEntryExec::stringValue(const QString& text) {
    if (hasControlCharacter(text)) {
        return std::nullopt;
    }
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

QString DesktopEntryExec::unescapeStringValue(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        // An unknown escape keeps both characters, so \$ passes through unchanged for the quoting
        // layer to read.
        default:
            text += c;
            text += next;
            break;
        }
        ++i;
    }
    return text;
}

// Every argument is quoted, needed or not, so blanks and empty arguments survive. For a$b the
// quoting gives "a\$b" and the string layer then "a\\$b"; 50% becomes "50%%", as a single percent
// sign would start a field code.
std::optional<QString> DesktopEntryExec::valueFor(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    QStringList quoted;
    for (const QString& argument : arguments) {
        if (hasControlCharacter(argument)) {
            return std::nullopt;
        }
        QString inner;
        for (QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                inner += QLatin1Char('\\');
                inner += c;
            } else if (c == QLatin1Char('%')) {
                inner += QStringLiteral("%%");
            } else {
                inner += c;
            }
        }
        quoted.append(QLatin1Char('"') + inner + QLatin1Char('"'));
    }
    // The string layer is applied last when writing: it is the first one a reader undoes.
    return stringValue(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> DesktopEntryExec::split(const QString& value) {
    const QString command = unescapeStringValue(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    // Whether the argument is exactly one field code written outside quotes ("%u").
    bool loneFieldCode = false;
    auto finish = [&] {
        // inArgument, not the text, decides whether there is an argument: a run of blanks adds
        // none, while a pair of quotes with nothing between them adds an empty one.
        if (inArgument && !loneFieldCode) {
            arguments.append(current);
        }
        current.clear();
        inArgument = false;
        loneFieldCode = false;
    };
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A closing quote does not end the argument, so "a"b reads as ab.
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                       QStringLiteral("\"`$\\").contains(command[i + 1])) {
                // Inside quotes a backslash escapes just these four characters; before any other
                // it is kept as text, and outside quotes it is an ordinary character.
                current += command[++i];
            } else if (c == QLatin1Char('%')) {
                if (i + 1 < command.size() && command[i + 1] == QLatin1Char('%')) {
                    current += QLatin1Char('%');
                    ++i;
                } else {
                    return std::nullopt; // field codes may not stand inside quotes
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
            loneFieldCode = false;
            continue;
        }
        if (c == QLatin1Char('%')) {
            // A percent sign at the end has no code to go with it, so the whole value is refused.
            if (i + 1 >= command.size()) {
                return std::nullopt;
            }
            const QChar code = command[++i];
            if (code == QLatin1Char('%')) {
                current += QLatin1Char('%');
                inArgument = true;
                loneFieldCode = false;
                continue;
            }
            if (!isFieldCode(code)) {
                return std::nullopt;
            }
            // A field code standing alone expands to nothing, one or several arguments; with no
            // file or URL to open it is nothing.
            loneFieldCode = !inArgument;
            // Inside a longer argument the code vanishes and the rest stays: --file=%u gives
            // --file=, while %u alone gives no argument.
            inArgument = true;
            continue;
        }
        current += c;
        inArgument = true;
        loneFieldCode = false;
    }
    if (quoted) {
        return std::nullopt;
    }
    finish();
    // The first argument is the program to run, so a value holding nothing but a field code, or
    // starting with an empty pair of quotes, is no command.
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return std::nullopt;
    }
    return arguments;
}

} // namespace quorvane
