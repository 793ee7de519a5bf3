// The composition root in the unit-test mode: every part is made over the isolated platform
// (no display, bus or keyring is opened), the parts are handed the root's own objects, and the
// user's own settings suite is never touched.
#include "composition/CompositionRoot.h"
#include "ai/AIService.h"
#include "backend/APIService.h"
#include "backend/AuthService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "composition/IsolatedPlatform.h"
#include "history/GenerationHistoryStore.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/PermissionService.h"
#include "platform/Appearance.h"
#include "platform/AudioInput.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/MicrophoneDevices.h"
#include "platform/MicrophonePermission.h"
#include "platform/TaskbarPresence.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/KeychainHelper.h"
#include "shared/UserNotices.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(CompositionRootUnitTestMode, BuildsEveryPartOverTheIsolatedPlatform) {
    CompositionRoot root(ApplicationRuntimeMode::unitTest);
    EXPECT_TRUE(root.isUnitTestMode());

    // The accessors return interfaces, and dynamic_cast on a pointer gives null for another type.
    // Each line therefore proves which implementation stands behind the interface, not merely that
    // there is one.
    EXPECT_NE(dynamic_cast<IsolatedPasteboard*>(&root.pasteboard()), nullptr);
    EXPECT_NE(dynamic_cast<IsolatedKeyEventPoster*>(&root.keyEventPoster()), nullptr);
    EXPECT_NE(dynamic_cast<IsolatedWindowSystem*>(&root.windowSystem()), nullptr);
    EXPECT_NE(dynamic_cast<IsolatedAccessibilityClient*>(&root.accessibilityClient()), nullptr);
    EXPECT_NE(dynamic_cast<IsolatedSettingsPaneLauncher*>(&root.settingsPaneLauncher()), nullptr);
    EXPECT_NE(dynamic_cast<FixedAppearance*>(&root.appearance()), nullptr);
    EXPECT_NE(dynamic_cast<ToolkitFloatingWindowSupport*>(&root.floatingWindowSupport()), nullptr);
    EXPECT_NE(dynamic_cast<InertTaskbarPresence*>(&root.taskbarPresence()), nullptr);
    EXPECT_NE(dynamic_cast<SilentSoundPlayer*>(&root.soundPlayer()), nullptr);
    // From here on the behaviour is checked and not the type: nothing is found, opened or posted,
    // and each call reports that plainly instead of failing.
    EXPECT_TRUE(root.microphoneDevices().inputDevices().empty());
    EXPECT_FALSE(root.urlOpener().open(QUrl(QStringLiteral("https://example.com/"))));
    EXPECT_FALSE(root.keyEventPoster().postChord({}));
    EXPECT_EQ(root.windowSystem().frontmostApplication(), std::nullopt);
    EXPECT_FALSE(root.isAccessibilityTrusted());

    EXPECT_EQ(root.userDefaults()->suiteName(), AppSettings::unitTestSuiteName());
    EXPECT_EQ(root.credentialStore().kind(), CredentialStoreKind::memory);
    EXPECT_TRUE(root.appSettings().isUnitTestMode());

    // The parts are made over the root's own objects, each made once.
    EXPECT_EQ(&root.apiService().networkClient(), &root.networkClient());
    EXPECT_EQ(&root.sessionManager().appSettings(), &root.appSettings());
    EXPECT_EQ(&root.authSessionModel().sessionManager(), &root.sessionManager());
    (void)root.aiService();
    (void)root.selectionCaptureService();
    (void)root.textReplacementService();
    (void)root.permissionService();

    // The unit-test mode settles the session at once and never watches the keyboard.
    EXPECT_TRUE(root.sessionManager().isSessionReady().get());
    // A refresh is where watching could begin. Accessibility is not trusted in this mode, so the
    // service has to stay waiting with its event source unstarted.
    root.hotKeyService().refresh();
    EXPECT_FALSE(root.hotKeyService().isEventSourceStarted());
    EXPECT_EQ(root.hotKeyService().runtimeState.get(), HotKeyRuntimeState::waitingForAccessibility());
}

TEST(CompositionRootUnitTestMode, ItsSecretsAndSettingsNeverReachTheUsersOwn) {
    {
        // The inner block destroys the first root before anything is checked, so whatever it might
        // write while closing has been written by then.
        CompositionRoot root(ApplicationRuntimeMode::unitTest);
        ASSERT_TRUE(KeychainHelper::set(root.credentialStore(), QStringLiteral("jwt"),
                                        QStringLiteral("com.quorvane.jwtToken")));
        // The level and the hot key are set to values other than their defaults. A later root that
        // reads 3 and the default main hot key has therefore not picked up these changes.
        root.appSettings().hapticFeedbackLevel.set(5);
        ASSERT_TRUE(root.hotKeyService().updateConfiguration(
            HotKeyConfiguration(38, 256, {HotKeyModifierIdentity::leftCommand})));
    }
    // The check is that the file is absent, so it needs a configuration folder in which nothing
    // else has written the standard suite.
    EXPECT_FALSE(QFile::exists(JsonFileDefaultsDatabase::filePath(DefaultsDatabase::standardSuiteName())));

    // A later root starts from nothing: the credentials lived in the first root only.
    CompositionRoot root(ApplicationRuntimeMode::unitTest);
    EXPECT_EQ(KeychainHelper::string(root.credentialStore(), QStringLiteral("com.quorvane.jwtToken")),
              std::nullopt);
    EXPECT_EQ(root.appSettings().hapticFeedbackLevel.get(), 3);
    EXPECT_EQ(root.hotKeyService().configuration.get(), HotKeyConfiguration::defaultMain());
}

TEST(CompositionRootUnitTestMode, TheSessionKeepsItsTokenAndTellsThroughTheRootsOwnStores) {
    CompositionRoot root(ApplicationRuntimeMode::unitTest);
    // The token goes in through the session's operations and is read back directly from the root's
    // credential store. A session built over some other store would still report success but fail
    // the read.
    const SessionManagerOperations& session = root.sessionManager().operations();
    ASSERT_EQ(session.saveToken(QStringLiteral("jwt-of-the-root")), CredentialStatus::success);
    EXPECT_EQ(KeychainHelper::string(root.credentialStore(), SessionManager::tokenAccount),
              QStringLiteral("jwt-of-the-root"));
    // The notice is told through the session and looked up by its identifier in the root's own
    // notices, which shows that both use the same object.
    session.tell(QStringLiteral("composition-test"), QStringLiteral("told"));
    EXPECT_TRUE(root.notices().wasPosted(QStringLiteral("composition-test")));
}

TEST(CompositionRootUnitTestMode, EveryCaptureRecordsOnAStreamOfItsOwnUnderOnePermission) {
    CompositionRoot root(ApplicationRuntimeMode::unitTest);
    const auto voice = root.makeAudioInput();
    // Both streams are alive at once, so their addresses can differ only if they are separate
    // objects; a freed address cannot be reused in between.
    const auto check = root.makeAudioInput();
    ASSERT_NE(voice, nullptr);
    EXPECT_NE(voice.get(), check.get());
    // No sound server is opened in this mode: a stream never starts.
    EXPECT_THROW(voice->start(QStringLiteral("any"), 160, {}, {}), AudioInputError);
    // Unlike makeAudioInput, this accessor must return the same object on each call, so that all
    // captures share one permission state.
    EXPECT_EQ(&root.microphonePermission(), &root.microphonePermission());
}

TEST(IsolatedPasteboard, KeepsItsItemsAcrossReads) {
    IsolatedPasteboard pasteboard;
    // One item with a single type and its bytes.
    const std::vector<PasteboardItem> written{{{{QStringLiteral("text/plain"), QByteArrayLiteral("kept")}}}};
    ASSERT_TRUE(pasteboard.writeItems(written));
    // The second pass is the one that matters: it would come back empty if a read took the items
    // out of the pasteboard.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(test::run(pasteboard.readItems(PasteboardReadLimits{})), written);
    }
}

} // namespace
} // namespace quorvane
