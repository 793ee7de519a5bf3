// The command line as `quorvane` reads it before anything else: what each argument list asks
// for, and the texts it prints.
#include "app/composition/parts/CommandLine.h"
#include "core/BundleInfo.h"

#include <gtest/gtest.h>
#include <optional>

namespace quorvane {
namespace {

using Action = CommandLine::Action;

// Each row is parsed on its own and checked against the action it should give. Which further
// checks apply depends on that action, so a new row needs only the fields that its action uses.
TEST(CommandLineTest, ArgumentTable) {
    struct Case {
        QStringList arguments;
        Action action;
        // Compared for run rows only; in the other rows it is just a placeholder.
        std::optional<QString> url;
        // The argument the error names (usage errors only).
        QString named;
    };
    // The query holds both ? and &, so the run rows also show that the URL comes through whole.
    const QString callback = QStringLiteral("quorvane://auth/apple/callback?code=1&state=2");
    const std::vector<Case> cases{
        {{}, Action::run, std::nullopt, {}},
        {{QStringLiteral("--help")}, Action::help, std::nullopt, {}},
        {{QStringLiteral("-h")}, Action::help, std::nullopt, {}},
        {{QStringLiteral("--version")}, Action::version, std::nullopt, {}},
        // The first of help and version wins; later arguments are not read.
        {{QStringLiteral("--version"), QStringLiteral("--bogus")}, Action::version, std::nullopt, {}},
        {{QStringLiteral("--help"), QStringLiteral("--version")}, Action::help, std::nullopt, {}},
        // The desktop entry's `-- %u`, with and without a URL.
        {{QStringLiteral("--"), callback}, Action::run, callback, {}},
        {{QStringLiteral("--")}, Action::run, std::nullopt, {}},
        // After "--" the next argument is the URL even when it looks like an option.
        {{QStringLiteral("--"), QStringLiteral("--help")}, Action::run, QStringLiteral("--help"), {}},
        {{callback}, Action::run, callback, {}},
        {{QStringLiteral("--bogus")}, Action::usageError, std::nullopt, QStringLiteral("--bogus")},
        {{QStringLiteral("-v")}, Action::usageError, std::nullopt, QStringLiteral("-v")},
        {{QStringLiteral("--help=yes")}, Action::usageError, std::nullopt, QStringLiteral("--help=yes")},
        {{QStringLiteral("notes.txt")}, Action::usageError, std::nullopt, QStringLiteral("notes.txt")},
        {{QStringLiteral("")}, Action::usageError, std::nullopt, QStringLiteral("''")},
        {{callback, QStringLiteral("quorvane://other")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("quorvane://other")},
        {{QStringLiteral("--"), callback, QStringLiteral("extra")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("extra")},
        // An unknown option before help is an error: nothing after it is read.
        {{QStringLiteral("--bogus"), QStringLiteral("--help")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("--bogus")},
    };
    for (const Case& c : cases) {
        // Adds the arguments to any failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::run) {
            EXPECT_EQ(line.url, c.url);
        }
        if (c.action == Action::usageError) {
            const QString text = line.errorText();
            // A substring test is true for an empty string, so a usage error row must fill in
            // named for this check to mean anything.
            EXPECT_TRUE(text.contains(c.named)) << text.toStdString();
            // Besides naming the argument, the text has to point the user to the help.
            EXPECT_TRUE(text.contains(QLatin1String("quorvane --help"))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        } else {
            EXPECT_TRUE(line.error.isEmpty());
        }
    }
}

// Covers the overload that takes argc and argv. It has to skip the first entry: the three entries
// here must read like the list "--", URL, which gives run with that URL.
TEST(CommandLineTest, ArgvIsReadWithoutTheProgramName) {
    // Writable arrays, because argv holds char pointers and string literals are const in C++.
    char program[] = "quorvane";
    char separator[] = "--";
    char url[] = "quorvane://auth/apple/callback";
    char* argv[] = {program, separator, url, nullptr};
    const CommandLine line = CommandLine::parse(3, argv);
    EXPECT_EQ(line.action, Action::run);
    EXPECT_EQ(line.url, QStringLiteral("quorvane://auth/apple/callback"));
    // With the program name alone nothing is left to read, so there is no URL.
    char* alone[] = {program, nullptr};
    EXPECT_EQ(CommandLine::parse(1, alone).url, std::nullopt);
}

// Looks for each argument as plain text, so the wording around it can change freely. An option
// added to the parser should be added to this list too.
TEST(CommandLineTest, HelpNamesEveryArgumentItTakes) {
    const QString help = CommandLine::helpText();
    for (const char* argument : {"--help", "-h", "--version", "quorvane://"}) {
        EXPECT_TRUE(help.contains(QLatin1String(argument))) << argument;
    }
    // Catches a lookup that fell back to the key.
    EXPECT_FALSE(help.contains(QLatin1String("commandline."))) << "a string key shows instead of its text";
}

TEST(CommandLineTest, VersionNamesTheVersionBuildAndBackendEnvironment) {
    struct Case {
        const char* environment;
        const char* shown;
    };
    const std::vector<Case> cases{{"production", "production"}, {"staging", "staging"}, {"", "staging"}};
    // The version and build stay fixed for the whole loop, while the environment is replaced in
    // each round. The text must therefore be made anew on each call: a cached one would fail on
    // the second row.
    BundleInfo::setOverrideForTesting(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.4.5"));
    BundleInfo::setOverrideForTesting(QStringLiteral("CFBundleVersion"), QStringLiteral("77"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        BundleInfo::setOverrideForTesting(QStringLiteral("QuorvaneBackendEnvironment"),
                                          QString::fromLatin1(c.environment));
        const QString text = CommandLine::versionText();
        // The whole line is compared, final newline included. For the staging row it reads
        // "quorvane 3.4.5 (build 77), backend environment: staging".
        EXPECT_EQ(text, QStringLiteral("quorvane 3.4.5 (build 77), backend environment: %1\n")
                            .arg(QLatin1String(c.shown)));
    }
    // The overrides outlive this test's scope, so without this call later tests in the same
    // process would still see version 3.4.5. The checks above are EXPECT, not ASSERT, so a failed
    // one does not skip it.
    BundleInfo::clearOverridesForTesting();
}

} // namespace
} // namespace quorvane
