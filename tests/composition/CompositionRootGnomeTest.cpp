// The root in the normal runtime mode on GNOME's compositor (the mutter session of
// scripts/with-wayland-services): nothing goes into GNOME's keyboard settings before the user's
// consent; the permission step's Allow stores it and binds the hot keys (Ctrl+K, and Ctrl+M for
// voice, which GNOME cannot bind as a lone Right Ctrl); a binding's press handed over by the
// instance channel reaches the hot key; the clean end takes the bindings away again. A chord
// GNOME holds reaches the settings as taken.
#include "WaylandTestSession.h"
#include "composition/CompositionRoot.h"
#include "composition/DesktopPlatform.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/PermissionService.h"
#include "platform/DefaultsDatabase.h"
#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// gio's introspection structures have a member named after Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

const QString ourPrefix =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quorvane-");

// The custom keybindings in the settings the program writes. The test binary's HOME and
// configuration folder are its own, which the session's dconf service does not write to: the
// settings are kept in this process's memory instead (GSETTINGS_BACKEND, set before any use).
QString customKeybindings() {
    GSettings* mediaKeys = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    gchar** paths = g_settings_get_strv(mediaKeys, "custom-keybindings");
    QStringList list;
    for (gchar** path = paths; path && *path; ++path) {
        list.append(QString::fromUtf8(*path));
    }
    g_strfreev(paths);
    g_object_unref(mediaKeys);
    return list.join(QLatin1Char(' '));
}

TEST(CompositionRootGnomeTest, TheHotKeysAreBoundOnlyWithTheConsentAndTheirPressesArrive) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    qputenv("GSETTINGS_BACKEND", "memory");
    auto root = std::make_unique<CompositionRoot>(ApplicationRuntimeMode::normal);
    ASSERT_NE(root->desktopPlatform(), nullptr);
    ASSERT_EQ(root->desktopPlatform()->kind(), DesktopPlatform::Kind::gnome);
    GlobalHotKeyService& hotKeys = root->hotKeyService();
    int voicePresses = 0;
    hotKeys.setOnVoiceInputHotKeyPressed([&] { ++voicePresses; });
    hotKeys.refresh();
    EXPECT_FALSE(root->isAccessibilityTrusted()) << "no consent yet";
    EXPECT_EQ(hotKeys.runtimeState.get(), HotKeyRuntimeState::waitingForAccessibility());
    test::spin(500ms);
    EXPECT_FALSE(customKeybindings().contains(ourPrefix)) << customKeybindings().toStdString();
    EXPECT_EQ(hotKeys.configuration.get().displayText(), QStringLiteral("Right Ctrl + K"));
    EXPECT_EQ(hotKeys.voiceInputConfiguration.get(), HotKeyConfiguration::alternateVoiceInput());

    root->permissionService().requestAccessibilityPermission();
    EXPECT_TRUE(root->userDefaults()->object(QStringLiteral("gnomeKeybindingConsent")).toBool(false));
    EXPECT_TRUE(root->isAccessibilityTrusted());
    EXPECT_EQ(hotKeys.runtimeState.get(), HotKeyRuntimeState::listening());
    EXPECT_TRUE(test::waitUntil(
        [] {
            const QString bindings = customKeybindings();
            return bindings.contains(ourPrefix + QStringLiteral("40-100/")) &&
                   bindings.contains(ourPrefix + QStringLiteral("46-100/"));
        },
        10s))
        << customKeybindings().toStdString();

    EXPECT_FALSE(root->deliverDesktopHotKey(QStringLiteral("49-300"))) << "an id of no chord of ours";
    EXPECT_TRUE(root->deliverDesktopHotKey(QStringLiteral("46-100")));
    EXPECT_TRUE(test::waitUntil([&] { return voicePresses == 1; }));

    root.reset();
    EXPECT_TRUE(test::waitUntil([] { return !customKeybindings().contains(ourPrefix); }, 10s))
        << customKeybindings().toStdString();
}

// A chord GNOME itself holds fails only its own hot key, and the settings' warning says so.
TEST(CompositionRootGnomeTest, AChordGnomeHoldsIsReportedTakenToTheSettings) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettings* windowManager = g_settings_new("org.gnome.desktop.wm.keybindings");
    const gchar* const ctrlM[] = {"<Primary>m", nullptr};
    g_settings_set_strv(windowManager, "minimize", ctrlM);
    {
        CompositionRoot root(ApplicationRuntimeMode::normal);
        GlobalHotKeyService& hotKeys = root.hotKeyService();
        root.permissionService().requestAccessibilityPermission();
        EXPECT_EQ(hotKeys.runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::voiceInput}));
        EXPECT_EQ(hotKeys.registrationError.get(),
                  GlobalHotKeyService::failureText(HotKeyRuntimeState::taken({HotKeyRole::voiceInput})));
        const QString bindings = customKeybindings();
        EXPECT_TRUE(bindings.contains(ourPrefix + QStringLiteral("40-100/"))) << bindings.toStdString();
        EXPECT_FALSE(bindings.contains(ourPrefix + QStringLiteral("46-100/"))) << bindings.toStdString();
    }
    g_settings_reset(windowManager, "minimize");
    g_object_unref(windowManager);
}

} // namespace
} // namespace quorvane
