// The first show of the windows a returning user who only uses the hot keys never makes: from
// the request to the window on screen (mapped, exposed and painted once), each in a composition
// of the whole program made fresh for the iteration (not timed), exactly as main() makes it.
//
// FirstShow/onboarding    the first-run window at its welcome (the onboarding part is made)
// FirstShow/tutorial      the same window opened at the tutorial (its first run is made)
// FirstShow/settings      the main window of a signed-in user (the settings view is made)
// FirstShow/history       then its history page, selected for the first time
//
// The goal for each: within 150 ms.
#include "composition/CompositionRoot.h"
#include "composition/parts/ProgramComposition.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "program/ProgramUnderTest.h"
#include "session/AuthSessionModel.h"
#include "settings/SettingsView.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "shell/ShellApplication.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

const QString token = QStringLiteral("composition-bench-token");

// Waits until `window` is exposed on the X server, then paints it once; false after 10 s.
bool shownAndPainted(QWidget* window) {
    const bool exposed = test::waitUntil(
        [&] {
            return window && window->isVisible() && window->windowHandle() &&
                   window->windowHandle()->isExposed();
        },
        10s);
    if (exposed) {
        window->repaint();
    }
    return exposed;
}

void FirstShowOfOnboarding(benchmark::State& state, OnboardingStage stage) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<ProgramComposition>(ApplicationRuntimeMode::normal);
        OnboardingWindowController& onboarding = program->shell().onboardingWindow();
        test::spin(200ms);
        state.ResumeTiming();
        const auto start = Clock::now();
        onboarding.show(OnboardingJourney{true, true}, stage, false);
        const bool shown = shownAndPainted(onboarding.window());
        const auto elapsed = Clock::now() - start;
        state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the onboarding window never showed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        program.reset();
        test::spin(100ms);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(FirstShowOfOnboarding, onboarding, OnboardingStage::welcome)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstShowOfOnboarding, tutorial, OnboardingStage::tutorial)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A signed-in user: the settings of an earlier run, the token in the keyring, and the local
// backend that knows it.
class SignedInUser {
public:
    bool make() {
        if (!m_peers.startBackend({}, 60s) || !test::ProgramUnderTest::addBackendToken(token)) {
            return false;
        }
        auto defaults = JsonFileDefaultsDatabase::standard();
        defaults->setObject(QStringLiteral("8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91"),
                            QStringLiteral("app_installation_marker"));
        defaults->setObject(true, QStringLiteral("onboarding_hasCompletedWelcome"));
        defaults->setObject(true, QStringLiteral("mac.onboarding.tutorial.completed"));
        return defaults->synchronize() &&
               m_keyring.save(token.toUtf8(), KeychainHelper::identifier(StoredKeys::backendTokenAccount));
    }
    ~SignedInUser() { m_keyring.remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount)); }

private:
    test::ProgramUnderTest m_peers;
    SecurityCredentialStore m_keyring{std::make_shared<SecretServiceCredentialBackend>()};
};

void FirstShowOfSettings(benchmark::State& state, bool history) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    SignedInUser user;
    if (!user.make()) {
        state.SkipWithError("no local backend on 8787 or no keyring");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<ProgramComposition>(ApplicationRuntimeMode::normal);
        program->start();
        if (!test::waitUntil([&] { return program->root().authSessionModel().isLoggedIn.get(); }, 30s)) {
            state.SkipWithError("never signed in");
            return;
        }
        test::spin(300ms);
        SettingsWindowController& settings = program->shell().settingsWindow();
        Clock::time_point start = Clock::now();
        bool shown = false;
        if (!history) {
            state.ResumeTiming();
            start = Clock::now();
            settings.show();
            shown = shownAndPainted(settings.window());
        } else {
            settings.show();
            shown = shownAndPainted(settings.window());
            auto* view = shown ? settings.window()->findChild<SettingsView*>() : nullptr;
            test::spin(300ms);
            state.ResumeTiming();
            start = Clock::now();
            if (view) {
                view->selectSection(SettingsSection::history);
                QCoreApplication::processEvents();
                settings.window()->repaint();
            }
            shown = view && view->selectedSection() == SettingsSection::history;
        }
        const auto elapsed = Clock::now() - start;
        state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the settings window never showed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        program.reset();
        test::spin(100ms);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(FirstShowOfSettings, settings, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstShowOfSettings, history, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    const QByteArray root = home.path().toLocal8Bit();
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
