// This binary runs in the unit-test mode: the variables are set before anything asks for the mode.
// Each test makes the program's composition root, which picks the stores by that mode.
#include "composition/CompositionRoot.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/AppSettings.h"
#include "shared/ApplicationRuntimeMode.h"
#include "shared/KeychainHelper.h"

#include "core/BundleInfo.h"
#include "core/Files.h"

#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// A namespace-scope initialiser runs before the test bodies, so the variables are in place when
// the first one asks for the mode. The last argument of setenv makes it replace a value inherited
// from the shell.
const bool unitTestModeRequested = [] {
    ::setenv("QUORVANE_MAC_UNIT_TEST_MODE", "1", 1);
    ::setenv("XCTestBundlePath", "/nonexistent/QuorvaneTests.xctest", 1);
    return true;
}();

} // namespace

TEST(UnitTestMode, CredentialsStayInMemory) {
    ASSERT_TRUE(unitTestModeRequested);
    // Stops the test before a composition root is made in another mode, where the credentials
    // below would not be meant for the memory store.
    ASSERT_EQ(currentApplicationRuntimeMode(), ApplicationRuntimeMode::unitTest);
    CompositionRoot root;
    CredentialDataStoring& store = root.credentialStore();
    EXPECT_EQ(store.kind(), CredentialStoreKind::memory);
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("com.quorvane.jwtToken")), std::nullopt);
    // The é makes the value more than plain ASCII, so the round trip covers the encoding to bytes
    // and back.
    ASSERT_TRUE(KeychainHelper::set(store, QStringLiteral("jwt-é"), QStringLiteral("com.quorvane.jwtToken")));
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("com.quorvane.jwtToken")),
              QStringLiteral("jwt-é"));
    ASSERT_TRUE(KeychainHelper::set(store, QString(), QStringLiteral("empty")));
    // A stored empty string is found and reads as empty, which is distinct from the nullopt of a
    // key that was never stored.
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("empty")), QString());
    EXPECT_TRUE(KeychainHelper::remove(store, QStringLiteral("com.quorvane.jwtToken")));
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("com.quorvane.jwtToken")), std::nullopt);
    // Removing a key that does not exist counts as success, so callers need not look first.
    EXPECT_TRUE(KeychainHelper::remove(store, QStringLiteral("never-stored")));
}

TEST(UnitTestMode, InvalidUnicodeIsRefusedAndInvalidBytesReadWithReplacements) {
    CompositionRoot root;
    CredentialDataStoring& store = root.credentialStore();
    // Half of a surrogate pair has no valid UTF-8 form. The whole string is refused, and the read
    // that follows shows that no shortened value was stored either.
    const QString loneSurrogate(QChar(0xD800));
    EXPECT_FALSE(KeychainHelper::set(store, QStringLiteral("a") + loneSurrogate, QStringLiteral("k")));
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("k")), std::nullopt);
    // Saves bytes directly, bypassing the text check in set. The byte 0xFF cannot occur in UTF-8,
    // so reading turns it into U+FFFD and keeps "ok" in front of it.
    ASSERT_TRUE(store.save(QByteArray("ok\xff"), KeychainHelper::identifier("raw")));
    EXPECT_EQ(KeychainHelper::string(store, QStringLiteral("raw")), QStringLiteral("ok") + QChar(0xFFFD));
}

TEST(UnitTestMode, AccessGroupIsThePrefixFollowedByTheAppGroup) {
    struct Case {
        std::optional<QString> prefix;
        std::optional<QString> group;
    };
    // A prefix that is absent, empty or only white space gives no group. Otherwise it is trimmed
    // and joined as it stands: no dot is added, so "TEAM" gives "TEAMgroup.quorvane" and a dot has
    // to come with the prefix.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(" \n\t"), std::nullopt},
        {QStringLiteral("ABCDE12345."), QStringLiteral("ABCDE12345.group.quorvane")},
        {QStringLiteral("  TEAM\n"), QStringLiteral("TEAMgroup.quorvane")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeychainHelper::makeAccessGroup(c.prefix, QStringLiteral("group.quorvane")), c.group);
    }
    // The default build has no prefix, so items carry no group.
    EXPECT_EQ(KeychainHelper::accessGroup(), std::nullopt);
    EXPECT_EQ(AppSettings::appGroupIdentifier(), QStringLiteral("group.quorvane"));
    EXPECT_EQ(KeychainHelper::identifier("k").service, QStringLiteral("com.quorvane.app"));
}

TEST(UnitTestMode, SettingsUseAnEmptiedSuiteOfTheirOwnAndNoPersistence) {
    const QString suite = AppSettings::unitTestSuiteName();
    EXPECT_TRUE(suite.startsWith(QStringLiteral("Quorvane.MacUnitTests.")));
    // Left over from an earlier process with the same id: emptied at creation.
    writeFileAtomically(JsonFileDefaultsDatabase::filePath(suite), R"({"hapticFeedbackLevel": 2})", false);

    CompositionRoot root;
    AppSettings& settings = root.appSettings();
    EXPECT_TRUE(settings.isUnitTestMode());
    EXPECT_EQ(settings.userDefaults().suiteName(), suite);
    // The default 3, not the 2 from the file left behind, shows that the old contents were
    // dropped. For the same reason the install counts as fresh.
    EXPECT_EQ(settings.hapticFeedbackLevel.get(), 3);
    EXPECT_TRUE(settings.isFreshInstall());

    settings.hapticFeedbackLevel.set(5);
    // In this mode a change made through a setting stays out of the store.
    EXPECT_FALSE(settings.userDefaults().contains(QStringLiteral("hapticFeedbackLevel")));
    // A direct write to the suite does reach the disk, under the suite's own file name. This makes
    // the absence of the standard suite's file below a meaningful check.
    settings.userDefaults().setString(QStringLiteral("Ctrl+K"), QStringLiteral("mac.globalHotKey"));
    EXPECT_TRUE(QFile::exists(JsonFileDefaultsDatabase::filePath(suite)));
    EXPECT_FALSE(
        QFile::exists(JsonFileDefaultsDatabase::filePath(JsonFileDefaultsDatabase::standardSuiteName())));
}
