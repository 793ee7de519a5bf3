/*
 * Checks text lookup by key, the filling of placeholders and the reading of build values. L and LT
 * give back the key itself when there is no text for it, so a gap shows up as a visible key.
 * BundleInfo's test overrides are shared by the whole process, so the test that sets one also
 * clears it.
 */
#include "core/Localization.h"
#include "core/BundleInfo.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(LocalizationTest, LooksUpKeysAndShowsTheKeyWhenATextIsMissing) {
    EXPECT_EQ(L(QStringLiteral("error.contract.generic")),
              QStringLiteral("Something went wrong. Please try again."));
    EXPECT_EQ(L(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    // A table that does not exist behaves like a missing key and raises no error.
    EXPECT_EQ(LT(QStringLiteral("NoSuchTable"), QStringLiteral("some.key")), QStringLiteral("some.key"));
}

TEST(LocalizationTest, ATableIsReadFromItsFileAndFromEachOfItsParts) {
    // Localizable.json, Localizable.hotkeys.json; MacOnboarding.permissions.json and .tutorial.json.
    EXPECT_EQ(L(QStringLiteral("error.contract.generic")),
              QStringLiteral("Something went wrong. Please try again."));
    EXPECT_EQ(L(QStringLiteral("mac.hotkey.key.right_control")), QStringLiteral("Right Super"));
    const QString onboarding = QStringLiteral("MacOnboarding");
    EXPECT_EQ(LT(onboarding, QStringLiteral("mac.onboarding.permissions.title")),
              QStringLiteral("Give Quorvane what it needs"));
    EXPECT_EQ(LT(onboarding, QStringLiteral("mac.onboarding.tutorial.step.voice_dictate.title")),
              QStringLiteral("Dictate"));
    // A table's parts are its own: "Mac" is no table, though other tables' names begin with it.
    EXPECT_EQ(LT(QStringLiteral("Mac"), QStringLiteral("mac.onboarding.permissions.title")),
              QStringLiteral("mac.onboarding.permissions.title"));
}

TEST(LocalizationTest, FillsPlaceholdersInOrderAndByPosition) {
    struct Case {
        const char* text;
        QStringList args;
        const char* expected;
    };
    // Plain placeholders take the arguments in turn, whatever their type letter, while %2$@ picks
    // the second, so "one", "two" gives "two before one". %% yields a single percent sign and uses
    // up no argument, which leaves "5" for %d. A placeholder without an argument becomes empty
    // text.
    const Case cases[] = {
        {"Hello %@, you have %lld new",
         {QStringLiteral("Ann"), QStringLiteral("3")},
         "Hello Ann, you have 3 new"},
        {"%2$@ before %1$@", {QStringLiteral("one"), QStringLiteral("two")}, "two before one"},
        {"100%% sure, %d", {QStringLiteral("5")}, "100% sure, 5"},
        {"missing %@ and %@", {QStringLiteral("x")}, "missing x and "},
        {"plain", {}, "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Localization::fill(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected))
            << c.text;
    }
}

TEST(BundleInfoTest, ReadsBuildValuesAndTreatsEmptyAsAbsent) {
    EXPECT_EQ(BundleInfo::identifier(), QStringLiteral("com.quorvane.mac"));
    EXPECT_FALSE(BundleInfo::shortVersion().isEmpty());
    // An absent value turns into an empty string here, so the comparison fails cleanly instead of
    // reading an empty optional.
    EXPECT_EQ(BundleInfo::value(QStringLiteral("QuorvaneAppGroup")).value_or(QString()),
              QStringLiteral("group.quorvane"));
    EXPECT_FALSE(BundleInfo::value(QStringLiteral("NoSuchKey")).has_value());
    // The empty override hides the built-in value, and value() then reports it as absent, not as
    // an empty string.
    BundleInfo::setOverrideForTesting(QStringLiteral("QuorvaneAppGroup"), QString());
    EXPECT_FALSE(BundleInfo::value(QStringLiteral("QuorvaneAppGroup")).has_value());
    // Without this the override would outlast the test and reach later ones in the same process.
    BundleInfo::clearOverridesForTesting();
    EXPECT_TRUE(BundleInfo::value(QStringLiteral("QuorvaneAppGroup")).has_value());
}
