/*
 * Checks the translations between the program's platform-neutral values and what X11 and
 * accessibility clients use: key chords to key steps, clipboard target names to a keep-or-skip
 * choice, window classes to copy and paste chords, and code point offsets to UTF-16 offsets. The
 * tests share no fixture or state, so they can run in any order. They work mostly through tables
 * of rows, where a trace names the row and a failed expectation lets the later rows still run.
 * Inputs that have no answer are expected to give an empty optional rather than a substitute
 * value.
 */
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/XTestKeyEventPoster.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardShortcutTable.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Step = XTestKeyEventPoster::Step;

// The order of steps is part of the contract: modifiers go down before the key and come up after
// it in reverse. Ctrl+Shift+C presses 37, 50, 54, then releases 54, 50, 37.
TEST(PlatformAdaptersTest, ChordsBecomeXTestSteps) {
    struct Case {
        const char* name;
        KeyChord chord;
        // X key codes already down when the chord is sent. The row with 134 expects its release
        // first, so that it does not combine with the chord, and expects no press to restore it
        // afterwards.
        std::vector<unsigned> held;
        // Empty when the key has no X code. That differs from an empty list of steps, and not even
        // the modifier is pressed then.
        std::optional<std::vector<Step>> expected;
    };
    const Case cases[] = {
        {"Ctrl+V",
         {9, KeyChord::command},
         {},
         std::vector<Step>{{37, true}, {55, true}, {55, false}, {37, false}}},
        {"held Super is released first",
         {9, KeyChord::command},
         {134},
         std::vector<Step>{{134, false}, {37, true}, {55, true}, {55, false}, {37, false}}},
        {"Ctrl+Shift+C",
         {8, KeyChord::command | KeyChord::shift},
         {},
         std::vector<Step>{{37, true}, {50, true}, {54, true}, {54, false}, {50, false}, {37, false}}},
        {"Shift+Insert",
         {114, KeyChord::shift},
         {},
         std::vector<Step>{{50, true}, {118, true}, {118, false}, {50, false}}},
        {"a key without a code", {0xFF, KeyChord::command}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XTestKeyEventPoster::stepsFor(c.chord, c.held), c.expected);
    }
}

// The decision depends on the other targets on offer as well as on the name. image/bmp is skipped
// beside image/png but kept when it is alone, since skipping it there would lose the picture.
TEST(PlatformAdaptersTest, SavedTargets) {
    const std::vector<QString> withPng = {QStringLiteral("image/png"), QStringLiteral("image/bmp"),
                                          QStringLiteral("UTF8_STRING")};
    struct Case {
        QString target;
        // Everything the clipboard owner offers. With an empty list the protocol targets are still
        // skipped and an unknown custom type is still kept, so those answers do not depend on the
        // company a target keeps.
        std::vector<QString> all;
        bool skipped;
    };
    // Among the text names, UTF8_STRING makes text/plain and STRING redundant, and text/plain does
    // the same for TEXT. STRING beside TEXT alone stays, as does COMPOUND_TEXT even beside
    // UTF8_STRING.
    const Case cases[] = {
        {QStringLiteral("TARGETS"), {}, true},
        {QStringLiteral("MULTIPLE"), {}, true},
        {QStringLiteral("TIMESTAMP"), {}, true},
        {QStringLiteral("SAVE_TARGETS"), {}, true},
        {QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), {}, true},
        {QStringLiteral("image/bmp"), withPng, true},
        {QStringLiteral("image/png"), withPng, false},
        {QStringLiteral("image/bmp"), {QStringLiteral("image/bmp")}, false},
        {QStringLiteral("UTF8_STRING"), withPng, false},
        {QStringLiteral("application/x-custom"), {}, false},
        // Text aliases: only those a restore would not put back itself.
        {QStringLiteral("text/plain"), {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain")}, true},
        {QStringLiteral("text/plain"), {QStringLiteral("text/plain"), QStringLiteral("STRING")}, false},
        {QStringLiteral("STRING"), {QStringLiteral("UTF8_STRING"), QStringLiteral("STRING")}, true},
        {QStringLiteral("TEXT"), {QStringLiteral("text/plain"), QStringLiteral("TEXT")}, true},
        {QStringLiteral("STRING"), {QStringLiteral("STRING"), QStringLiteral("TEXT")}, false},
        {QStringLiteral("UTF8_STRING"), {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain")}, false},
        {QStringLiteral("COMPOUND_TEXT"),
         {QStringLiteral("UTF8_STRING"), QStringLiteral("COMPOUND_TEXT")},
         false},
        {QStringLiteral("text/plain;charset=utf-8"),
         {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(X11SelectionReader::isSkippedTarget(c.target, c.all), c.skipped);
    }
}

TEST(PlatformAdaptersTest, ShortcutTableByWindowClass) {
    const ClipboardShortcutTable table = ClipboardShortcutTable::standard();
    EXPECT_EQ(table.shortcutsFor(QStringLiteral("Mousepad")).paste, (KeyChord{9, KeyChord::command}));
    // A window without a known class still gets the plain Ctrl chord, so callers need no separate
    // fallback.
    EXPECT_EQ(table.shortcutsFor(std::nullopt).copy, (KeyChord{8, KeyChord::command}));
    EXPECT_EQ(table.shortcutsFor(QStringLiteral("Gnome-terminal")).copy,
              (KeyChord{8, KeyChord::command | KeyChord::shift}));
    EXPECT_FALSE(table.shortcutsFor(QStringLiteral("Mousepad")).terminal);
    // Terminals, by their class names on X11: the shifted chords, or none at all (the copy then
    // reads the primary selection).
    struct Case {
        const char* bundle;
        // False means that the terminal has no chords at all, not that it uses the unshifted ones.
        bool shifted;
    };
    const Case terminals[] = {{"Gnome-terminal", true},
                              {"Ptyxis", true},
                              {"org.gnome.Ptyxis", true},
                              {"com.mitchellh.ghostty", true},
                              {"com.raggesilver.BlackBox", true},
                              {"tabby", true},
                              {"XTerm", false},
                              {"mlterm", false}};
    for (const Case& c : terminals) {
        SCOPED_TRACE(c.bundle);
        const ClipboardShortcuts chords = table.shortcutsFor(QString::fromLatin1(c.bundle));
        // Holds for XTerm and mlterm too, so a missing chord must not be read as "not a terminal".
        EXPECT_TRUE(chords.terminal);
        if (c.shifted) {
            // Comparing an optional with a value fails cleanly when the optional is empty, so no
            // check for presence is needed first.
            EXPECT_EQ(chords.copy, (KeyChord{8, KeyChord::command | KeyChord::shift}));
            EXPECT_EQ(chords.paste, (KeyChord{9, KeyChord::command | KeyChord::shift}));
        } else {
            EXPECT_FALSE(chords.copy.has_value());
            EXPECT_FALSE(chords.paste.has_value());
        }
    }
}

TEST(PlatformAdaptersTest, CodePointOffsetsToUtf16) {
    // Five code points in seven UTF-16 units: each of the two emoji takes a surrogate pair. Offset
    // 2 lies after "a" and the first emoji, so it becomes 1 + 2 = 3.
    const QString text = QStringLiteral("a\U0001F600b\U0001F44Dc");
    struct Case {
        std::int64_t codePoints;
        std::optional<std::int64_t> utf16;
    };
    // Offset 5 is the end of the text and valid, giving 7, because a selection may end there. One
    // past it, or a negative offset, gives no result instead of being clamped.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, std::nullopt}, {-1, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoints);
        EXPECT_EQ(utf16OffsetForCodePointOffset(text, c.codePoints), c.utf16);
    }
}

} // namespace
} // namespace quorvane
