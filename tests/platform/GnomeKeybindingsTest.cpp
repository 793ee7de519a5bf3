// How chords are written as GNOME custom keybindings and how GNOME's accelerators are read.
#include "platform/gnome/GnomeKeybindings.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

// The side of a modifier is dropped and its role picks the name: stored command is written
// <Control>, option <Alt> and control <Super>. So control | option with key code 49 gives
// <Alt><Super>space, whatever order the mask was built in. A chord that can't be written whole
// yields nullopt, not an accelerator lacking a part: key code 200 with Ctrl does not come back as
// a bare <Control>.
TEST(GnomeKeybindings, ChordsBecomeAcceleratorsWithModifiersByRole) {
    struct Case {
        const char* name;
        HotKeyChord chord;
        std::optional<QString> accelerator;
    };
    const Case cases[] = {
        {"Right Ctrl + K: no side",
         {40, StoredModifier::command, true, {Id::rightCommand}},
         QStringLiteral("<Control>k")},
        {"Ctrl + Shift + V",
         {9, StoredModifier::command | StoredModifier::shift, true, {}},
         QStringLiteral("<Control><Shift>v")},
        {"Super + Alt + Space",
         {49, StoredModifier::control | StoredModifier::option, true, {}},
         QStringLiteral("<Alt><Super>space")},
        {"plain Escape", {53, 0, false, {}}, QStringLiteral("Escape")},
        {"the function modifier", {40, StoredModifier::function, true, {Id::function}}, std::nullopt},
        {"a key without a keysym", {200, StoredModifier::command, true, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GnomeKeybindings::accelerator(c.chord), c.accelerator);
    }
}

// Aliases, order, repeats and letter case all fold away: <Ctl><Shft>k and <Shift><Control>k both
// become Control+Shift+k, and <Control><Control>k names Control once. A modifier's own keysym,
// such as Super_L or Control_R, does not count as the key, even behind another modifier. An
// unknown modifier name voids the whole text rather than being skipped, since dropping <Bogus>
// would leave a plain k.
TEST(GnomeKeybindings, AcceleratorsThatGnomeTreatsAlikeCompareEqual) {
    struct Case {
        const char* accelerator;
        // This form joins names with plus signs and lower-cases the key, so it is for comparing
        // and not for writing into a setting.
        std::optional<QString> canonical;
    };
    const Case cases[] = {
        {"<Control>k", QStringLiteral("Control+k")},
        {"<Primary>K", QStringLiteral("Control+k")},
        {"<ctrl>k", QStringLiteral("Control+k")},
        {"<Ctl><Shft>k", QStringLiteral("Control+Shift+k")},
        {"<Shift><Control>k", QStringLiteral("Control+Shift+k")},
        {"<Control><Control>k", QStringLiteral("Control+k")},
        {"<Mod1>Tab", QStringLiteral("Alt+tab")},
        {"<Alt>Tab", QStringLiteral("Alt+tab")},
        {"<Mod4>Up", QStringLiteral("Super+up")},
        {"<Super>Up", QStringLiteral("Super+up")},
        {"XF86AudioPlay", QStringLiteral("xf86audioplay")},
        {"<Super>Above_Tab", QStringLiteral("Super+above_tab")},
        // What binds no chord.
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Super>", std::nullopt},
        {"Super_L", std::nullopt},
        {"<Control>Control_R", std::nullopt},
        {"<Bogus>k", std::nullopt},
        {"<Control k", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accelerator);
        EXPECT_EQ(GnomeKeybindings::canonicalAccelerator(QString::fromUtf8(c.accelerator)), c.canonical);
    }
    // What we write reads back as GNOME's own spelling of the same keys.
    const auto ours =
        GnomeKeybindings::accelerator({40, StoredModifier::command | StoredModifier::option, true, {}});
    // The optional is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(ours);
    // Both sides are canonicalised because the spellings differ: we write Control and a small k
    // where GNOME may have Primary and a capital K.
    EXPECT_EQ(GnomeKeybindings::canonicalAccelerator(*ours),
              GnomeKeybindings::canonicalAccelerator(QStringLiteral("<Primary><Alt>K")));
}

// The id starts with the key code, 40 here, and leaves out the side: the left and right Ctrl
// chords share one id, just as they share one accelerator.
TEST(GnomeKeybindings, TheCommandSplitsBackIntoTheProgramAndItsHotKey) {
    const QString id = GnomeKeybindings::hotKeyId({40, StoredModifier::command, true, {Id::rightCommand}});
    EXPECT_EQ(id, QStringLiteral("40-100"));
    EXPECT_EQ(id, GnomeKeybindings::hotKeyId({40, StoredModifier::command, true, {Id::leftCommand}}));
    // Spaces, both kinds of quote, a dollar sign, a semicolon, backticks and a backslash would
    // each split or alter the path if command() did not quote it.
    for (const char* program :
         {"/usr/bin/quorvane", "/home/a b/it's here/quorvane", "/tmp/$HOME;rm -rf x`y`/\"q\"\\z"}) {
        SCOPED_TRACE(program);
        // GNOME splits the command as a shell would, without running one.
        const QByteArray command = GnomeKeybindings::command(QString::fromUtf8(program), id).toUtf8();
        gint argc = 0;
        gchar** argv = nullptr;
        // The parser strips quotes but expands nothing, so $HOME has to come back as those five
        // characters.
        ASSERT_TRUE(g_shell_parse_argv(command.constData(), &argc, &argv, nullptr));
        // Checked before argv[1] and argv[2] are read; an unquoted space in the path would give
        // more than three arguments.
        ASSERT_EQ(argc, 3);
        EXPECT_STREQ(argv[0], program);
        EXPECT_STREQ(argv[1], "--hot-key");
        EXPECT_STREQ(argv[2], "40-100");
        // The parser allocated the array and its strings for the caller, and this frees both.
        g_strfreev(argv);
    }
}

TEST(GnomeKeybindings, OnlyOurEntriesOfTheListChange) {
    // An entry counts as ours only when its path begins with this prefix, so /other/quorvane-1/
    // stays.
    const QString prefix = QStringLiteral("/k/quorvane-");
    struct Case {
        const char* name;
        QStringList current;
        // This is the full set wanted, not an addition: old entries of ours are dropped and these
        // are appended. With quorvane-2, custom0, quorvane-1 as the current list and quorvane-1
        // wanted, the result is custom0, quorvane-1.
        QStringList ours;
        QStringList expected;
    };
    const Case cases[] = {
        {"into an empty list", {}, {QStringLiteral("/k/quorvane-1/")}, {QStringLiteral("/k/quorvane-1/")}},
        {"after the user's, kept in their order",
         {QStringLiteral("/k/custom1/"), QStringLiteral("/k/custom0/")},
         {QStringLiteral("/k/quorvane-1/")},
         {QStringLiteral("/k/custom1/"), QStringLiteral("/k/custom0/"), QStringLiteral("/k/quorvane-1/")}},
        {"ours replaced wherever they stood",
         {QStringLiteral("/k/quorvane-2/"), QStringLiteral("/k/custom0/"), QStringLiteral("/k/quorvane-1/")},
         {QStringLiteral("/k/quorvane-1/")},
         {QStringLiteral("/k/custom0/"), QStringLiteral("/k/quorvane-1/")}},
        {"all of ours removed",
         {QStringLiteral("/k/custom0/"), QStringLiteral("/k/quorvane-1/")},
         {},
         {QStringLiteral("/k/custom0/")}},
        {"an entry that only looks like ours elsewhere",
         {QStringLiteral("/other/quorvane-1/"), QStringLiteral("odd")},
         {},
         {QStringLiteral("/other/quorvane-1/"), QStringLiteral("odd")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GnomeKeybindings::withOurEntries(c.current, prefix, c.ours), c.expected);
    }
}

} // namespace
} // namespace quorvane
