// The command line as `quorvane` reads it before anything else: what each argument list asks
// for, and the texts it prints.
#include "composition/CommandLine.h"
#include "core/BundleInfo.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Action = CommandLine::Action;

// Each row is parsed on its own and checked by its action: a run compares the URL and the hot key,
// a usage error compares the text, and help and version only need an empty error.
TEST(CommandLineTest, ArgumentTable) {
    // A url of nullopt means that no URL was given, which differs from a URL that is present but
    // odd, such as "--help" after the separator.
    struct Case {
        QStringList arguments;
        Action action;
        std::optional<QString> url;
        // The argument the error names (usage errors only).
        QString named;
    };
    // The query carries "code=1" on purpose: the rows that combine this URL with an error give the
    // check against repeating the code something to find.
    const QString callback = QStringLiteral("quorvane://auth/apple/callback?code=1&state=2");
    // Arguments are read from left to right, and the first one that settles the matter decides. In
    // "--", the callback, "extra", the separator makes the callback the URL, and "extra" is then
    // one argument too many and the one the error names. In "-title", "--help" the second word is
    // used up as the title, so no help is asked for and the result is a run.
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
        // Qt's own options, and options Qt does not take.
        {{QStringLiteral("-session"), QStringLiteral("1234-5678"), QStringLiteral("-style"),
          QStringLiteral("Fusion")},
         Action::run,
         std::nullopt,
         {}},
        {{QStringLiteral("-display"), QStringLiteral(":1"), QStringLiteral("--"), callback},
         Action::run,
         callback,
         {}},
        // A value is taken whatever it looks like.
        {{QStringLiteral("-title"), QStringLiteral("--help")}, Action::run, std::nullopt, {}},
        {{QStringLiteral("-session")}, Action::usageError, std::nullopt, QStringLiteral("'-session' needs")},
        {{QStringLiteral("-stylish")}, Action::usageError, std::nullopt, QStringLiteral("-stylish")},
        {{QStringLiteral("-reverse=1")}, Action::usageError, std::nullopt, QStringLiteral("-reverse=1")},
        {{QStringLiteral("-session=1")}, Action::usageError, std::nullopt, QStringLiteral("-session=1")},
        {{QStringLiteral("---style"), QStringLiteral("Fusion")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("---style")},
        {{QStringLiteral("-ncols"), QStringLiteral("8")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("-ncols")},
        // After "--" nothing is an option: a URL that looks like one is the URL.
        {{QStringLiteral("--"), QStringLiteral("-stylesheet=/tmp/x.qss")},
         Action::run,
         QStringLiteral("-stylesheet=/tmp/x.qss"),
         {}},
        {{QStringLiteral("--"), callback, QStringLiteral("-reverse")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("-reverse")},

        // What a desktop keybinding of ours runs; the id is the channel's to check.
        {{QStringLiteral("--hot-key"), QStringLiteral("k-100")}, Action::run, std::nullopt, {}},
        {{QStringLiteral("--hot-key")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("'--hot-key' needs")},
        {{QStringLiteral("--hot-key"), QStringLiteral("")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("'--hot-key' needs")},
        {{QStringLiteral("--hot-key"), QStringLiteral("a"), QStringLiteral("--hot-key"), QStringLiteral("b")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("'--hot-key' takes one hot key")},
        // Never with a URL, whichever comes first, and the error does not repeat the URL.
        {{QStringLiteral("--hot-key"), QStringLiteral("a"), QStringLiteral("--"), callback},
         Action::usageError,
         std::nullopt,
         QStringLiteral("'--hot-key' takes one hot key and no URL")},
        {{callback, QStringLiteral("--hot-key"), QStringLiteral("a")},
         Action::usageError,
         std::nullopt,
         QStringLiteral("'--hot-key' takes one hot key and no URL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        // The URL and the hot key are compared for runs only. The table makes no promise about
        // what they hold after help, version or an error.
        if (c.action == Action::run) {
            EXPECT_EQ(line.url, c.url);
            // Whether a hot key is expected is derived from the arguments, not from a column. This
            // holds because no run row uses "--hot-key" as another option's value or after the
            // separator; a row that did would need a column of its own.
            EXPECT_EQ(line.hotKey.has_value(), c.arguments.contains(QStringLiteral("--hot-key")));
        }
        if (c.action == Action::usageError) {
            // The error text has to name the offending argument, point to the help and end its
            // line, since it is printed as it stands. Where a row's expected text includes quotes,
            // as in "'-session' needs", the quoting and the wording are checked as well.
            const QString text = line.errorText();
            EXPECT_TRUE(text.contains(c.named)) << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String("quorvane --help"))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
            EXPECT_FALSE(text.contains(QLatin1String("code=1"))) << "the error repeats a sign-in's code";
        } else {
            EXPECT_TRUE(line.error.isEmpty());
        }
    }
}

// What QApplication is given, for each spelling Qt 6.4 reads (measured: what its constructor
// took out of argv), and that nothing else reaches it.
TEST(CommandLineTest, QtGetsItsOwnOptionsAndNothingElse) {
    // The second list is what must reach Qt, in the original order and spelling, with an option's
    // separate value counted as an argument of its own.
    struct Case {
        QStringList arguments;
        QStringList toolkit;
    };
    const QString callback = QStringLiteral("quorvane://auth/apple/callback?code=1&state=2");
    // An option may carry its value after "=" or in the next argument. "-style=Fusion" is
    // therefore one entry and "-session", "s1" are two, and flags such as "-reverse" stand alone.
    // For the callback followed by "-title", "t" the expected positions are 1 and 2. For "-icon",
    // "i", "--", "-style=x" they are 0 and 1, because what follows the separator is the URL even
    // though it is spelled like a Qt option.
    const std::vector<Case> cases{
        {{}, {}},
        {{QStringLiteral("-session"), QStringLiteral("s1")},
         {QStringLiteral("-session"), QStringLiteral("s1")}},
        {{QStringLiteral("--session"), QStringLiteral("s1")},
         {QStringLiteral("--session"), QStringLiteral("s1")}},
        {{QStringLiteral("-style=Fusion"), QStringLiteral("-reverse")},
         {QStringLiteral("-style=Fusion"), QStringLiteral("-reverse")}},
        {{QStringLiteral("--stylesheet=a.qss")}, {QStringLiteral("--stylesheet=a.qss")}},
        {{QStringLiteral("-qmljsdebugger=port:1")}, {QStringLiteral("-qmljsdebugger=port:1")}},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-platformtheme"),
          QStringLiteral("gtk3"), QStringLiteral("-widgetcount")},
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-platformtheme"),
          QStringLiteral("gtk3"), QStringLiteral("-widgetcount")}},
        {{QStringLiteral("-display"), QStringLiteral(":3"), QStringLiteral("-name"), QStringLiteral("n"),
          QStringLiteral("-geometry"), QStringLiteral("9x9"), QStringLiteral("-visual"),
          QStringLiteral("TrueColor"), QStringLiteral("-nograb")},
         {QStringLiteral("-display"), QStringLiteral(":3"), QStringLiteral("-name"), QStringLiteral("n"),
          QStringLiteral("-geometry"), QStringLiteral("9x9"), QStringLiteral("-visual"),
          QStringLiteral("TrueColor"), QStringLiteral("-nograb")}},
        // The URL and the separator stay out, wherever they stand.
        {{callback, QStringLiteral("-title"), QStringLiteral("t")},
         {QStringLiteral("-title"), QStringLiteral("t")}},
        {{QStringLiteral("-icon"), QStringLiteral("i"), QStringLiteral("--"), QStringLiteral("-style=x")},
         {QStringLiteral("-icon"), QStringLiteral("i")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        // A row that does not parse as a run stops the test here, since its positions would say
        // nothing about what Qt is given.
        ASSERT_EQ(line.action, Action::run) << line.error.toStdString();
        QStringList toolkit;
        // Positions count from 0 in the list handed to parse. Looking the strings up there shows
        // that they are passed on unchanged, with one dash or two as typed.
        for (const qsizetype position : line.toolkitPositions) {
            toolkit.append(c.arguments.at(position));
        }
        EXPECT_EQ(toolkit, c.toolkit);
    }
}

TEST(CommandLineTest, QApplicationGetsTheNameAndTheToolkitsArgumentsAndTheUrlIsErased) {
    // These are arrays and not pointers to literals because eraseUrl writes into the strings, and
    // writing to a string literal is undefined behaviour.
    char program[] = "quorvane";
    char session[] = "-session";
    char id[] = "s-1";
    char separator[] = "--";
    char url[] = "quorvane://auth/apple/callback?code=c&state=s";
    // The size is taken from the array and includes the closing null byte. Measuring the text
    // after the erase would give 0.
    const std::size_t urlSize = sizeof(url);
    char* argv[] = {program, session, id, separator, url, nullptr};
    // The count is 5 and leaves out the closing null pointer, as in the arguments of main.
    const CommandLine line = CommandLine::parse(5, argv);
    ASSERT_EQ(line.action, Action::run);
    const std::vector<char*> toolkit = line.toolkitArgv(argv);
    // Comparing vectors of char* compares addresses, so the result must point at the very strings
    // of argv and not at copies. The program name comes first and a null pointer last, the form
    // QApplication expects, while the separator and the URL are left out.
    EXPECT_EQ(toolkit, (std::vector<char*>{program, session, id, nullptr}));
    line.eraseUrl(argv);
    // The parsed URL still reads in full after the erase, so the object keeps its own copy and
    // does not look into argv. Code that uses the URL can therefore run after eraseUrl.
    EXPECT_EQ(line.url, QStringLiteral("quorvane://auth/apple/callback?code=c&state=s"));
    // Building the string with an explicit length compares each byte of the array. A plain C
    // string comparison would stop at the first null byte and pass with the rest of the URL still
    // in memory.
    EXPECT_EQ(std::string(url, urlSize), std::string(urlSize, '\0'));
    EXPECT_STREQ(program, "quorvane");
    EXPECT_STREQ(id, "s-1");
    // Without a URL nothing is erased.
    char* plain[] = {program, session, id, nullptr};
    // With no URL parsed, the erase must leave the array alone. The last string is the session's
    // value, which stands where a URL could have stood.
    CommandLine::parse(3, plain).eraseUrl(plain);
    EXPECT_STREQ(id, "s-1");
}

// If the program name were read as an argument, "quorvane" would be an unexpected word, as
// "notes.txt" is in the table above, and the parse would end in a usage error.
TEST(CommandLineTest, ArgvIsReadWithoutTheProgramName) {
    char program[] = "quorvane";
    char separator[] = "--";
    char url[] = "quorvane://auth/apple/callback";
    char* argv[] = {program, separator, url, nullptr};
    const CommandLine line = CommandLine::parse(3, argv);
    EXPECT_EQ(line.action, Action::run);
    EXPECT_EQ(line.url, QStringLiteral("quorvane://auth/apple/callback"));
    char* alone[] = {program, nullptr};
    EXPECT_EQ(CommandLine::parse(1, alone).url, std::nullopt);
}

// This list is kept by hand, so a new argument has to be added here before the test can notice
// that the help leaves it out.
TEST(CommandLineTest, HelpNamesEveryArgumentItTakes) {
    const QString help = CommandLine::helpText();
    for (const char* argument :
         {"--help", "-h", "--version", "quorvane://", "--hot-key", "-session", "-display", "-style"}) {
        EXPECT_TRUE(help.contains(QLatin1String(argument))) << argument;
    }
    EXPECT_FALSE(help.contains(QLatin1String("commandline."))) << "a string key shows instead of its text";
}

TEST(CommandLineTest, VersionNamesTheVersionBuildAndBackendEnvironment) {
    // What is shown has a column of its own because it does not have to repeat the setting.
    struct Case {
        const char* environment;
        const char* shown;
    };
    const std::vector<Case> cases{{"production", "production"}, {"staging", "staging"}, {"", "staging"}};
    // The overrides are set through static functions and outlive this test unless they are
    // cleared. The loop below uses EXPECT and not ASSERT, so a failing row still reaches the
    // clearing at the end.
    BundleInfo::setOverrideForTesting(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.4.5"));
    BundleInfo::setOverrideForTesting(QStringLiteral("CFBundleVersion"), QStringLiteral("77"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        // This override is replaced for each row, while the version and build set before the loop
        // stay in place.
        BundleInfo::setOverrideForTesting(QStringLiteral("QuorvaneBackendEnvironment"),
                                          QString::fromLatin1(c.environment));
        const QString text = CommandLine::versionText();
        // The whole text is compared, including the line break. The first row must give "quorvane
        // 3.4.5 (build 77), backend environment: production" and one newline.
        EXPECT_EQ(text, QStringLiteral("quorvane 3.4.5 (build 77), backend environment: %1\n")
                            .arg(QLatin1String(c.shown)));
    }
    BundleInfo::clearOverridesForTesting();
}

} // namespace
} // namespace quorvane
