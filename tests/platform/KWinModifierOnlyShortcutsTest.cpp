/*
 * Takes over the Control entry of a kwinrc in a temporary folder, gives it back, and checks that
 * the file ends up as the user had it. apply(wanted) writes our value and keeps the earlier one in
 * a record file; apply({}) restores from that record and deletes it. Because the record is on
 * disk, a new object on the same two paths can finish what an earlier one began.
 */
#include "platform/kde/KWinModifierOnlyShortcuts.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Four comma-separated parts: the D-Bus service, object path, interface and method that KWin calls
// on a lone tap.
const QString ours =
    QStringLiteral("com.quorvane.Quorvane.ModifierTaps,/ModifierTaps,com.quorvane.ModifierTaps,Control");
const std::map<QString, QString> wanted{{QStringLiteral("Control"), ours}};

// The folder is declared first because both paths are built from it, and members are initialised
// in declaration order. Its destructor deletes the files, so each case starts with none.
struct Files {
    QTemporaryDir folder;
    QString kwinrc = folder.filePath(QStringLiteral("kwinrc"));
    // The data/Quorvane folder does not exist yet, so apply() has to create it before it can save
    // the record.
    QString record = folder.filePath(QStringLiteral("data/Quorvane/record.json"));

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void write(const QByteArray& bytes) const {
        QFile file(kwinrc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing file gives nullopt and an empty one gives empty bytes, which lets the "no kwinrc"
    // case require that the file is gone again.
    std::optional<QByteArray> read() const {
        QFile file(kwinrc);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }
    KWinModifierOnlyShortcuts setting() const { return KWinModifierOnlyShortcuts(kwinrc, record); }
};

const char* const otherGroups = "[Compositing]\nBackend=OpenGL\n\n[Windows]\nFocusPolicy=ClickToFocus\n";

// What the user had, before and after the program took Control and gave it back.
TEST(KWinModifierOnlyShortcuts, WhatTheUserHadComesBackExactly) {
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        // nullopt means there was no Control entry, while QString() means one with an empty value;
        // the two must be restored differently.
        std::optional<QString> previous;
    };
    const Case cases[] = {
        {"no kwinrc", std::nullopt, std::nullopt},
        {"no such group", QByteArray(otherGroups), std::nullopt},
        {"no trailing newline", QByteArray("[Windows]\nFocusPolicy=ClickToFocus"), std::nullopt},
        {"the group with Meta only",
         QByteArray("[ModifierOnlyShortcuts]\nMeta=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,"
                    "activateLauncherMenu\n\n") +
             otherGroups,
         std::nullopt},
        {"Control set by the user",
         QByteArray(otherGroups) +
             "\n[ModifierOnlyShortcuts]\nControl=org.example.Previous,/P,org.example.P,Tap\n",
         QStringLiteral("org.example.Previous,/P,org.example.P,Tap")},
        {"Control empty", QByteArray("[ModifierOnlyShortcuts]\nControl=\n"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        if (c.before) {
            files.write(*c.before);
        }
        auto setting = files.setting();
        EXPECT_EQ(setting.value(QStringLiteral("Control")), c.previous);

        const auto taken = setting.apply(wanted);
        EXPECT_TRUE(taken.refused.empty());
        EXPECT_TRUE(taken.changed);
        EXPECT_EQ(setting.value(QStringLiteral("Control")), ours);
        // Meta has to survive our change to the same group, and must not appear where the user had
        // none.
        EXPECT_EQ(setting.value(QStringLiteral("Meta")).has_value(), c.before && c.before->contains("Meta="));
        // Taking it again changes nothing and does not take our own value for the user's.
        EXPECT_FALSE(setting.apply(wanted).changed);

        const auto givenBack = setting.apply({});
        EXPECT_TRUE(givenBack.changed);
        // Compared byte for byte, so a group we added, or a newline after a last line that had
        // none, would fail.
        EXPECT_EQ(files.read(), c.before);
        EXPECT_FALSE(QFile::exists(files.record));
    }
}

// A run that ended without giving back: the next one settles it from the record.
TEST(KWinModifierOnlyShortcuts, ALaterRunSettlesWhatAnEndedRunLeft) {
    const QByteArray before =
        QByteArray(otherGroups) +
        "\n[ModifierOnlyShortcuts]\nControl=org.example.Previous,/P,org.example.P,Tap\n";
    struct Case {
        const char* name;
        bool userChangedItSince;
        bool stillWanted;
        QByteArray expected;
    };
    const QByteArray userValue = "org.example.New,/N,org.example.N,Tap";
    const Case cases[] = {
        {"given back", false, false, before},
        {"taken over, then given back", false, true, before},
        {"the user's later value stays", true, false,
         QByteArray(otherGroups) + "\n[ModifierOnlyShortcuts]\nControl=" + userValue + "\n"},
        {"the user's later value is what comes back", true, true,
         QByteArray(otherGroups) + "\n[ModifierOnlyShortcuts]\nControl=" + userValue + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        files.write(before);
        // The temporary object dies at the semicolon, leaving just kwinrc and the record for the
        // next one.
        files.setting().apply(wanted); // and the run ends here
        ASSERT_TRUE(QFile::exists(files.record));
        if (c.userChangedItSince) {
            QByteArray text = *files.read();
            // Swapping only the value keeps the rest of the file as apply() wrote it.
            text.replace(ours.toUtf8(), userValue);
            files.write(text);
        }
        auto later = files.setting();
        // If the user's value replaced ours, this second apply() must record org.example.New as
        // the one to restore, not the older org.example.Previous. Without this step, the next call
        // finds a value that isn't ours, leaves it and only drops the record.
        if (c.stillWanted) {
            later.apply(wanted);
            EXPECT_EQ(later.value(QStringLiteral("Control")), ours);
        }
        later.apply({});
        EXPECT_EQ(files.read(), c.expected);
        EXPECT_FALSE(QFile::exists(files.record));
    }
}

// KConfig's [$i] locks a single key or a whole group. In the second case Control is not even
// present, yet adding it is refused because its group is locked.
TEST(KWinModifierOnlyShortcuts, AnImmutableEntryIsRefusedAndLeftAlone) {
    const QByteArray cases[] = {
        "[ModifierOnlyShortcuts]\nControl[$i]=org.example.Locked,/L,org.example.L,Tap\n",
        "[ModifierOnlyShortcuts][$i]\nMeta=org.example.Locked,/L,org.example.L,Tap\n",
    };
    for (const auto& before : cases) {
        SCOPED_TRACE(before.constData());
        Files files;
        files.write(before);
        auto setting = files.setting();
        const auto outcome = setting.apply(wanted);
        EXPECT_EQ(outcome.refused, wanted);
        EXPECT_FALSE(outcome.changed);
        EXPECT_EQ(files.read(), before);
        // A record here would make a later run give back an entry that was never taken.
        EXPECT_FALSE(QFile::exists(files.record));
    }
}

} // namespace
} // namespace quorvane
