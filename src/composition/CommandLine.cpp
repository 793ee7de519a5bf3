/*
 * Sorts the arguments into one CommandLine value, then uses the positions it recorded to work on
 * argv. parse walks the list once from left to right and returns at the first help, version or
 * error, dropping what it had gathered. Positions leave out the program's name, so toolkitArgv and
 * eraseUrl add one to reach argv, and both need the same argv that was parsed.
 */
#include "composition/CommandLine.h"

#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "shared/BackendEnvironment.h"

namespace quorvane {

namespace {

bool isUrl(const QString& argument) {
    return argument.contains(QLatin1String("://"));
}

// Starts from a fresh value, so a URL, hot key or toolkit position found earlier does not travel
// with the error.
CommandLine usageError(const QString& key, const QString& argument) {
    CommandLine line;
    line.action = CommandLine::Action::usageError;
    line.error = Localization::format(key, {argument});
    return line;
}

// The pointer leads into the static table of toolkitOptions, so it stays valid after the search.
struct ToolkitMatch {
    const CommandLine::ToolkitOption* option = nullptr;
    // "-name=value": the value is in the argument itself.
    bool joined = false;
};

// Qt strips one leading "-" of "--name" before it compares, so both spellings are its options.
std::optional<ToolkitMatch> matchToolkitOption(const QString& argument) {
    if (!argument.startsWith(QLatin1Char('-'))) {
        return std::nullopt;
    }
    // Both "-style" and "--style" become "style"; a lone "-" becomes empty and matches no name.
    const QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const CommandLine::ToolkitOption& option : CommandLine::toolkitOptions()) {
        const QLatin1String name(option.name.data(), static_cast<qsizetype>(option.name.size()));
        if (bare == name) {
            return ToolkitMatch{&option, false};
        }
        // The "=" must follow the name directly: "style=fusion" has it at index 5, while
        // "stylesheet" has an "s" there and goes on to its own entry. So the table's order does
        // not matter.
        if (option.joinedValue && bare.startsWith(name) && bare.size() > name.size() &&
            bare.at(name.size()) == QLatin1Char('=')) {
            return ToolkitMatch{&option, true};
        }
    }
    return std::nullopt;
}

} // namespace

// The flags after each name are takesValue and joinedValue. "qmljsdebugger" with false, true may
// therefore stand alone or carry "=value", but does not claim the argument after it.
const std::vector<CommandLine::ToolkitOption>& CommandLine::toolkitOptions() {
    // Measured against Qt 6.4 (what its constructor takes out of argv) as well as documented.
    // The X11 options of older Qt versions that 6.4 no longer reads (-ncols, -cmap, -sync, -fn,
    // -bg, ...) are unknown arguments here too.
    static const std::vector<ToolkitOption> options{
        // QApplication
        {"style", true, true},
        {"stylesheet", true, true},
        {"widgetcount", false, false},
        {"qmljsdebugger", false, true},
        // QGuiApplication
        {"platform", true, false},
        {"platformpluginpath", true, false},
        {"platformtheme", true, false},
        {"plugin", true, false},
        {"qwindowgeometry", true, false},
        {"qwindowicon", true, false},
        {"qwindowtitle", true, false},
        {"reverse", false, false},
        {"session", true, false},
        {"testability", false, false},
        // the xcb platform
        {"display", true, false},
        {"geometry", true, false},
        {"title", true, false},
        {"icon", true, false},
        {"name", true, false},
        {"visual", true, false},
        {"nograb", false, false},
        {"dograb", false, false},
    };
    return options;
}

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // The desktop entry's `-- %u`: what follows is the URL, whatever it looks like; an
            // empty %u leaves nothing, which is a plain start.
            if (i + 1 < arguments.size()) {
                line.url = arguments.at(i + 1);
                line.urlPosition = i + 1;
            }
            // Only one argument may follow "--": for "--", "a", "b" the error names "b".
            if (i + 2 < arguments.size()) {
                return usageError(QStringLiteral("commandline.extra_argument"), arguments.at(i + 2));
            }
            // Leaves the loop rather than the function, so the check for a URL beside a hot key
            // still runs.
            break;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            CommandLine help;
            help.action = Action::help;
            return help;
        }
        if (argument == QLatin1String("--version")) {
            CommandLine version;
            version.action = Action::version;
            return version;
        }
        if (argument == QLatin1String("--hot-key")) {
            // An empty id counts as missing. Any other next argument is taken as it stands, so
            // "--hot-key --help" gives the id "--help" and prints no help.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                return usageError(QStringLiteral("commandline.missing_value"), argument);
            }
            if (line.hotKey) {
                return usageError(QStringLiteral("commandline.hot_key_alone"), argument);
            }
            line.hotKey = arguments.at(++i);
            continue;
        }
        // Only the first URL is taken here. A second one without a leading "-" matches no toolkit
        // option and ends as an extra argument.
        if (isUrl(argument) && !line.url) {
            line.url = argument;
            line.urlPosition = i;
            continue;
        }
        if (const auto toolkit = matchToolkitOption(argument)) {
            line.toolkitPositions.push_back(i);
            if (toolkit->option->takesValue && !toolkit->joined) {
                if (i + 1 >= arguments.size()) {
                    return usageError(QStringLiteral("commandline.missing_value"), argument);
                }
                line.toolkitPositions.push_back(++i);
            }
            continue;
        }
        return usageError(line.url ? QStringLiteral("commandline.extra_argument")
                                   : QStringLiteral("commandline.unknown_argument"),
                          argument);
    }
    // Checked after the loop, so the order of the two makes no difference.
    if (line.url && line.hotKey) {
        // Named by the option, not the URL: the URL may carry a sign-in's code.
        return usageError(QStringLiteral("commandline.hot_key_alone"), QStringLiteral("--hot-key"));
    }
    return line;
}

CommandLine CommandLine::parse(int argc, char** argv) {
    QStringList arguments;
    // Starting at 1 skips the program's name, which is why position 0 means argv[1]. The strings
    // are decoded copies, so the parsed URL outlives eraseUrl.
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return parse(arguments);
}

std::vector<char*> CommandLine::toolkitArgv(char** argv) const {
    // Reads argv[0] unchecked, so argv must hold a program name. The closing null pointer is an
    // element of the vector too: the matching argument count is size() - 1.
    std::vector<char*> toolkit{argv[0]};
    for (const qsizetype position : toolkitPositions) {
        toolkit.push_back(argv[position + 1]);
    }
    toolkit.push_back(nullptr);
    return toolkit;
}

void CommandLine::eraseUrl(char** argv) const {
    if (!urlPosition) {
        return;
    }
    // Position 2 is argv[3]. The loop below stops at the first zero byte, so it stays within this
    // argument, and a second call writes nothing.
    char* text = argv[*urlPosition + 1];
    // Volatile, so the compiler cannot drop stores to memory it sees nobody read again.
    for (volatile char* byte = text; *byte != '\0'; ++byte) {
        *byte = '\0';
    }
}

QString CommandLine::helpText() {
    return L(QStringLiteral("commandline.usage")) + QLatin1Char('\n') + QLatin1Char('\n') +
           L(QStringLiteral("commandline.help")) + QLatin1Char('\n');
}

// An empty version or build number is shown as "?", so the line keeps its shape.
QString CommandLine::versionText() {
    const QString version = BundleInfo::shortVersion();
    const QString build = BundleInfo::buildNumber();
    return Localization::format(QStringLiteral("commandline.version"),
                                {version.isEmpty() ? QStringLiteral("?") : version,
                                 build.isEmpty() ? QStringLiteral("?") : build,
                                 BackendEnvironment::current().rawValue()}) +
           QLatin1Char('\n');
}

// Meant for a usageError value; for the other actions the message is empty and the text would
// begin with a blank line.
QString CommandLine::errorText() const {
    return error + QLatin1Char('\n') + L(QStringLiteral("commandline.try_help")) + QLatin1Char('\n');
}

} // namespace quorvane
