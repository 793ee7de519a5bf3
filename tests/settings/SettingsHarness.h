/*
 * Puts a real settings view on top of fakes and keeps those fakes reachable, so a test can prepare
 * state, build the view and read back what it did. The usual path is to set members such as the
 * account, the section factories or the fetch mode, then call build, show the view and call
 * settle. The view and its view models hold pointers and callbacks into the harness, so the
 * harness has to outlive them. Animation time is fake and moves through stepFrames, while queued
 * and coroutine work runs when the event loop is spun.
 */
#pragma once

#include "FakeMicrophoneDevices.h"
#include "history/HistoryTestSupport.h"
#include "session/RecordingUrlOpener.h"
#include "support/FakeAppearance.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "ai/ProSettingsViewModel.h"
#include "core/Async.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "session/AccountSession.h"
#include "settings/SettingsView.h"
#include "settings/logic/SettingsRevealModel.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "ui/LookAndFeel.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>

namespace quorvane::test {

// The view gets this object as its account and the settings view model gets the address of user,
// so a change made here reaches both without further wiring.
class FakeAccountSession final : public AccountSession {
public:
    Published<bool> loggedIn{false};
    Published<std::optional<User>> user{std::nullopt};
    // Counted by the refreshSession callback that build installs, not by this class.
    int refreshes = 0;

    Published<bool>& accountIsLoggedIn() override { return loggedIn; }
    Published<std::optional<User>>& accountUser() override { return user; }
    void logout() override { signOut(); }
    QCoro::Task<void> updateDisplayName(QString) override { co_return; }

    void signIn(std::optional<QString> prompt = std::nullopt) {
        User u;
        u.id = QStringLiteral("acct-1");
        u.displayName = QStringLiteral("Ada Lovelace");
        u.email = QStringLiteral("ada@example.com");
        u.customRewritePrompts = std::move(prompt);
        // The user goes in before the flag, so a subscriber to loggedIn that reads the user finds
        // the new account already there.
        user.set(u);
        loggedIn.set(true);
    }
    void signOut() {
        // The reverse order of signIn: the flag drops first, so loggedIn is never true while the
        // user is empty.
        loggedIn.set(false);
        user.set(std::nullopt);
    }
};

// The flag called advanced ends up in proOnly. A nullopt reasoning makes a model without a
// reasoning choice, "optional" one with a switch and "true" one that has it permanently on.
inline AvailableModel listedModel(const char* id, const char* name, bool advanced,
                                  std::optional<QString> reasoning, bool isDefault = false) {
    AvailableModel m;
    m.model.id = QString::fromLatin1(id);
    m.model.name = QString::fromUtf8(name);
    m.model.reasoning = std::move(reasoning);
    m.model.isDefault = isDefault;
    m.proOnly = advanced;
    return m;
}

// Everything a settings view needs, as fakes, and the view itself.
struct SettingsHarness {
    // With hold the fetch waits for releaseFetch and then fails as fail does, unless the test
    // changes the mode before firing the signal. Setting succeed and then firing makes the held
    // fetch return the list.
    enum class Fetch { succeed, fail, hold };

    // `hotKeyTraits`: the desktop the hot-key service is made on (an X11 session's by default).
    explicit SettingsHarness(HotKeyEventSourceTraits hotKeyTraits = {})
        : db(std::make_shared<InMemoryDefaultsDatabase>()),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")),
          look(appearance, clock, FrameTicker::Mode::Manual), hotKeyScript{.traits = hotKeyTraits},
          hotKeys(
              std::make_unique<FakeHotKeyEventSource>(&hotKeyScript), db, QStringLiteral("mac.globalHotKey"),
              [] { return true; }, nullptr) {
        // The open and the proOnly models have one default each, swift and deep, and the list
        // covers all three reasoning modes. The markup in the second name would change its look in
        // a label that reads rich text.
        models = {listedModel("swift", "Swift", false, QStringLiteral("optional"), true),
                  listedModel("steady", "Steady <b>Classic</b>", false, std::nullopt),
                  listedModel("deep", "Deep Thinker", true, QStringLiteral("true"), true),
                  listedModel("wide", "Wide", true, QStringLiteral("optional"))};
        microphones.devices = {device(1, "alsa_input.builtin", "Built-in Microphone"),
                               device(2, "usb-mic-7", "USB Podcast Mic")};
        // Matches the first device, so the system default is one of the listed microphones.
        microphones.defaultUID = QStringLiteral("alsa_input.builtin");
    }

    // The view goes first, while everything it points to still exists. A model fetch held at
    // releaseFetch is then resumed and the loop spun, so that its coroutine, which reads harness
    // members, ends before they are destroyed.
    ~SettingsHarness() {
        view.reset();
        releaseFetch.fire();
        spin();
    }

    std::unique_ptr<ProSettingsViewModel> makeProSettings() {
        ProSettingsViewModel::Dependencies deps;
        // The same published value that applyUpdatedUser writes below, so a finished save comes
        // back to the view model as a change of the current user.
        deps.currentUser = &account.user;
        // The coroutines below copy `this` into their frames: the lambda that holds the capture
        // may be gone (its view model destroyed) when a held wait ends.
        deps.updateProfile = [this](BackendUpdateProfileRequest request) -> QCoro::Task<BackendUser> {
            SettingsHarness* harness = this;
            // Recorded before the wait and the failure, so held and failing saves are listed too.
            // A request without a prompt is recorded as a null string.
            harness->sentPrompts.append(request.customRewritePrompts.value_or(QString()));
            if (harness->holdSave) {
                co_await qCoro(&harness->releaseSave, &AsyncSignal::fired);
            }
            // Read after the wait, so a test can still choose the outcome while the save is held.
            if (harness->saveFails) {
                throw std::runtime_error("offline");
            }
            BackendUser user;
            user.id = QStringLiteral("acct-1");
            user.displayName = QStringLiteral("Ada Lovelace");
            user.customRewritePrompts = request.customRewritePrompts;
            co_return user;
        };
        deps.applyUpdatedUser = [this](const BackendUser& user) {
            account.user.set(User::fromBackendUser(user));
        };
        auto fetchModels = [this](CancellationToken) -> QCoro::Task<std::vector<AvailableModel>> {
            SettingsHarness* harness = this;
            // Counts attempts, including those that are held or fail.
            ++harness->fetches;
            if (harness->fetch == Fetch::hold) {
                co_await qCoro(&harness->releaseFetch, &AsyncSignal::fired);
            }
            if (harness->fetch == Fetch::fail || harness->fetch == Fetch::hold) {
                throw std::runtime_error("no network");
            }
            std::vector<AvailableModel> listed = harness->models;
            co_return listed;
        };
        auto modelConfig = std::make_unique<ModelConfigViewModel>(fetchModels, settings);
        return std::make_unique<ProSettingsViewModel>(std::move(deps), std::move(modelConfig),
                                                      SettingsView::customPromptMessages());
    }

    // The section factories, realMicrophones and the localizations are read here, so a test sets
    // them before this call.
    SettingsView& build(SettingsSection initial = SettingsSection::configuration) {
        SettingsViewDependencies deps;
        deps.appSettings = &settings;
        deps.proSettings = makeProSettings();
        deps.account = &account;
        deps.refreshSession = [this]() -> QCoro::Task<void> {
            ++account.refreshes;
            co_return;
        };
        deps.hotKeys = &hotKeys;
        deps.refreshPermissionState = [this] { ++permissionRefreshes; };
        deps.microphones = realMicrophones ? realMicrophones : &microphones;
        deps.historyStore = &history.store;
        deps.urlOpener = &opener;
        deps.look = &look;
        deps.reveal = &reveal;
        deps.replayOnboarding = [this] { ++onboardingReplays; };
        deps.sections = sections;
        deps.shortVersion = QStringLiteral("1.4.2");
        deps.preferredLocalizations = preferredLocalizations;
        deps.preferredLanguages = {QStringLiteral("en-US")};
        view = std::make_unique<SettingsView>(std::move(deps), initial);
        // A fixed size keeps scroll distances and screenshots independent of the view's size hint.
        view->resize(980, 700);
        return *view;
    }

    // Lets the first model load and the deferred settings deliveries run.
    void settle() {
        // Real time passes first so that queued work can run. The zero step then gives the ticker
        // a turn without moving the fake clock.
        spin(std::chrono::milliseconds(20));
        stepFrames(0);
    }
    // Moves the fake clock and runs the frame ticker.
    void stepFrames(int milliseconds) {
        // The clock moves before the ticker steps, so that callbacks due at the new time run in
        // this step and not in the next one.
        clock.advance(milliseconds);
        look.ticker().step();
        spin();
    }
    void finishAnimations() {
        // Sixty steps of 16 ms make 960 ms of fake time, so anything scheduled within that span
        // also runs.
        for (int i = 0; i < 60; ++i) {
            stepFrames(16);
        }
    }

    QString screenshot(QWidget& widget, const QString& name) {
        finishAnimations();
        const QString path =
            QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/") + name + QStringLiteral(".png");
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot stand
        // in a function that returns a string.
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
        return path;
    }
    // The whole window, sheets and notes included (they are separate windows or children).
    QString windowShot(const QString& name) { return screenshot(*view, name); }

    // Members are built in this order and destroyed in reverse. The database and the notices stand
    // before the settings made from them, the clock and appearance before look, and hotKeyScript
    // before hotKeys, whose event source keeps a pointer to it.
    std::shared_ptr<InMemoryDefaultsDatabase> db;
    UserNotices notices;
    AppSettings settings;
    FakeClock clock;
    FakeAppearance appearance;
    LookAndFeel look;
    FakeHotKeyEventSource::Script hotKeyScript;
    GlobalHotKeyService hotKeys;
    FakeMicrophoneDevices microphones;
    // The desktop test hands in the audio server's list instead.
    MicrophoneDevices* realMicrophones = nullptr;
    HistoryFixture history;
    RecordingUrlOpener opener;
    FakeAccountSession account;
    SettingsRevealModel reveal;
    SettingsSectionFactories sections;
    QStringList preferredLocalizations{QStringLiteral("en")};
    std::vector<AvailableModel> models;
    Fetch fetch = Fetch::succeed;
    AsyncSignal releaseFetch;
    bool holdSave = false;
    bool saveFails = false;
    AsyncSignal releaseSave;
    QStringList sentPrompts;
    int fetches = 0;
    int permissionRefreshes = 0;
    int onboardingReplays = 0;
    // Null until build. A test may reset it early to see what happens once the view is gone.
    std::unique_ptr<SettingsView> view;
};

} // namespace quorvane::test
