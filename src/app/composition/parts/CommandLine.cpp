/*
 * Turns the program's arguments into one CommandLine value and builds the texts printed for it.
 * Arguments are read from left to right, and the first one that decides the outcome ends the
 * parse, so "--help --bogus" shows the help while "--bogus --help" is a usage error. A usage error
 * carries its localized message in the value, and errorText() later adds the hint to it.
 */
#include "app/composition/parts/CommandLine.h"

#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "shared/BackendEnvironment.h"

namespace quorvane {

namespace {

// Looks only for the separator, so a URL of any scheme passes here.
bool isUrl(const QString& argument) {
    return argument.contains(QLatin1String("://"));
}

CommandLine usageError(const QString& key, const QString& argument) {
    CommandLine line;
    line.action = CommandLine::Action::usageError;
    line.error = Localization::format(key, {argument});
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // The desktop entry's `-- %u`: what follows is the URL, whatever it looks like; an
            // empty %u leaves nothing, which is a plain start.
            if (i + 1 < arguments.size()) {
                line.url = arguments.at(i + 1);
            }
            // One value may follow "--". In "-- a b" the error names b.
            if (i + 2 < arguments.size()) {
                return usageError(QStringLiteral("commandline.extra_argument"), arguments.at(i + 2));
            }
            break;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // A fresh value, so a URL read before the option is dropped.
            CommandLine help;
            help.action = Action::help;
            return help;
        }
        if (argument == QLatin1String("--version")) {
            CommandLine version;
            version.action = Action::version;
            return version;
        }
        if (isUrl(argument) && !line.url) {
            line.url = argument;
            continue;
        }
        // After a URL, whatever follows counts as extra, even a second URL or a misspelt option;
        // without one the argument is unknown.
        return usageError(line.url ? QStringLiteral("commandline.extra_argument")
                                   : QStringLiteral("commandline.unknown_argument"),
                          argument);
    }
    return line;
}

CommandLine CommandLine::parse(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to skip the program's name.
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return parse(arguments);
}

QString CommandLine::helpText() {
    return L(QStringLiteral("commandline.usage")) + QLatin1Char('\n') + QLatin1Char('\n') +
           L(QStringLiteral("commandline.help")) + QLatin1Char('\n');
}

// A missing version or build number shows as "?", so the line keeps its shape.
QString CommandLine::versionText() {
    const QString version = BundleInfo::shortVersion();
    const QString build = BundleInfo::buildNumber();
    return Localization::format(QStringLiteral("commandline.version"),
                                {version.isEmpty() ? QStringLiteral("?") : version,
                                 build.isEmpty() ? QStringLiteral("?") : build,
                                 BackendEnvironment::current().rawValue()}) +
           QLatin1Char('\n');
}

QString CommandLine::errorText() const {
    return error + QLatin1Char('\n') + L(QStringLiteral("commandline.try_help")) + QLatin1Char('\n');
}

} // namespace quorvane
