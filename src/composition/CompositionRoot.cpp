/*
 * Wires the program together: platform implementations and services are built on demand and handed
 * to each other as references, plain pointers or callbacks. Nearly every accessor goes through
 * part(), which fills an empty slot once and records how to reset it; an accessor called inside
 * another's maker therefore registers first and is destroyed later. The run mode chooses between
 * desktop and in-process implementations, and desktop() is reached only after the unit-test mode
 * has been ruled out. The coroutines at the top join the program's own text insertion to the
 * clipboard for text replacement. Consent stored in the settings feeds both the desktop object and
 * the trust check.
 */
#include "composition/CompositionRoot.h"

#include "composition/DesktopPlatform.h"

#include "ai/AIService.h"
#include "backend/APIService.h"
#include "backend/AuthService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "composition/IsolatedPlatform.h"
#include "composition/OwnTextFieldCapture.h"
#include "core/BundleInfo.h"
#include "core/Clock.h"
#include "history/GenerationHistoryStore.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/PermissionService.h"
#include "platform/Appearance.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/MicrophoneDevices.h"
#include "platform/SessionAccessibility.h"
#include "platform/TaskbarPresence.h"
#include "platform/UrlOpener.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/linux/LogindSessionLifecycle.h"
#include "platform/linux/PortalAppearance.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "platform/linux/UnsandboxedMicrophonePermission.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/x11/EwmhTaskbarPresence.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "shared/AnalyticsBatchClient.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/InMemoryCredentialStore.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "shared/UserNotices.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace quorvane {

namespace {

// The user's yes to what the program writes into the desktop's own settings: KWin's call on a
// lone Ctrl tap (kwinrc); GNOME's custom keybindings, which are the program's hot keys there.
QString settingsConsentKey(DesktopPlatform::SettingsConsent consent) {
    // Both keys are used for reading and for writing, so renaming one makes a consent already
    // stored look as if it was never given.
    switch (consent) {
    case DesktopPlatform::SettingsConsent::kwinModifierTap:
        return QStringLiteral("kwinModifierTapConsent");
    case DesktopPlatform::SettingsConsent::gnomeKeybindings:
        return QStringLiteral("gnomeKeybindingConsent");
    case DesktopPlatform::SettingsConsent::none:
        break;
    }
    // The empty string stands for "nothing to ask"; callers must test for it before using it as a
    // settings key.
    return {};
}

// Whether the user said yes to `consent`; false for none.
bool consentStored(const DefaultsDatabase& defaults, DesktopPlatform::SettingsConsent consent) {
    const QString key = settingsConsentKey(consent);
    // The empty key is ruled out first, so for none the database is not read at all. A key that
    // was never written counts as no.
    return !key.isEmpty() && defaults.object(key).toBool(false);
}

// An empty std::function throws when called, so it is tested first. False means either that no
// insertion was given or that it declined the text; both send the caller on to the clipboard.
bool insertsIntoOwnText(const CompositionRoot::OwnTextInsertion& insertion, const QString& text) {
    return insertion && insertion(text);
}

// The stream's pastes: into our own practice editor when it has the focus, else through the
// clipboard, each taking the stream's cancellation and only into the stream's target window.
QCoro::Task<PasteOutcome> pasteOrInsert(ClipboardTransactionService* clipboard,
                                        const CompositionRoot::OwnTextInsertion* own, QString text,
                                        std::optional<std::uint64_t> targetWindow,
                                        CancellationToken cancellation) {
    // The insertion below takes no cancellation token and runs to its end at once, so this is the
    // last point at which a cancelled stream can be kept from writing into the editor. The
    // exception reaches whoever awaits the task.
    cancellation.throwIfCancelled();
    if (insertsIntoOwnText(*own, text)) {
        // The insertion has already written the text when it returns true, so the stream gets the
        // outcome of a paste that was taken and no clipboard paste follows.
        co_return PasteOutcome::consumed;
    }
    auto pasted = clipboard->pasteIfFocusAllows(text, cancellation, targetWindow);
    const PasteOutcome outcome = co_await std::move(pasted);
    co_return outcome;
}

// Differs from pasteOrInsert in the clipboard call, paste() in place of pasteIfFocusAllows(), and
// in returning no outcome: the caller learns only that the task ended or threw. The parameters are
// taken by value because the coroutine may still need them after its caller has returned; `own` is
// a pointer and must outlive the task.
QCoro::Task<void> appendOrInsert(ClipboardTransactionService* clipboard,
                                 const CompositionRoot::OwnTextInsertion* own, QString text,
                                 std::optional<std::uint64_t> targetWindow, CancellationToken cancellation) {
    cancellation.throwIfCancelled();
    if (insertsIntoOwnText(*own, text)) {
        co_return;
    }
    auto pasted = clipboard->paste(text, targetWindow, cancellation);
    co_await std::move(pasted);
}

// A plain pointer is enough because roots are made and destroyed on one thread. It serves only to
// detect a second root and is not a way to reach the first.
CompositionRoot* g_activeRoot = nullptr;

// Set once when the unit-test suite is made; read by the exit handler, when Qt may be gone.
std::string& unitTestSuiteFileAtExit() {
    // The static is built on the first call, which makeUserDefaults makes before it registers the
    // exit handler. Exit work runs in reverse order, so the string is still alive when the handler
    // reads it.
    static std::string path;
    return path;
}

// Uses only the C library and a std::string. The results of unlink are ignored, so a file that was
// never written does no harm.
void removeUnitTestSuiteFile() {
    const std::string& path = unitTestSuiteFileAtExit();
    if (!path.empty()) {
        ::unlink(path.c_str());
        ::unlink((path + ".lock").c_str());
    }
}

// The one rule for the settings database: the standard suite normally; in the unit-test mode
// an emptied suite of this process, removed when the process exits.
std::shared_ptr<DefaultsDatabase> makeUserDefaults(ApplicationRuntimeMode mode) {
    if (mode != ApplicationRuntimeMode::unitTest) {
        return JsonFileDefaultsDatabase::standard();
    }
    const QString suite = AppSettings::unitTestSuiteName();
    std::shared_ptr<JsonFileDefaultsDatabase> database;
    try {
        database = JsonFileDefaultsDatabase::open(suite);
    } catch (const std::exception&) {
        // qFatal does not return, so `database` is set on every path that goes on below.
        qFatal("Unable to initialize isolated unit-test preferences");
    }
    // Emptied on each call, not just the first, so a second root made later in the same process
    // does not see what the first one stored.
    database->removePersistentDomain();
    // The filled path doubles as the mark that the handler is registered: a later root in this
    // process finds it set and does not register again.
    if (unitTestSuiteFileAtExit().empty()) {
        // Converted to the file system's byte encoding now, while Qt is there, because unlink
        // takes bytes and the handler must do without Qt.
        unitTestSuiteFileAtExit() =
            QFile::encodeName(JsonFileDefaultsDatabase::filePath(suite)).toStdString();
        std::atexit(removeUnitTestSuiteFile);
    }
    return database;
}

std::unique_ptr<CredentialDataStoring> makeCredentialStore(ApplicationRuntimeMode mode) {
    if (mode == ApplicationRuntimeMode::unitTest) {
        return std::make_unique<InMemoryCredentialStore>();
    }
    return std::make_unique<SecurityCredentialStore>(std::make_shared<SecretServiceCredentialBackend>());
}

// Turns the refresh into a task without a result, the form the AI service's callback uses. The
// session must outlive the task, since only a plain pointer to it is held.
QCoro::Task<void> refreshThrough(SessionManager* session) {
    auto refresh = session->refreshUserStatus(false);
    co_await std::move(refresh);
}

} // namespace

CompositionRoot::CompositionRoot(ApplicationRuntimeMode mode, OwnText ownText)
    : m_mode(mode), m_ownText(std::move(ownText)) {
    // Checked before anything is made, since making the settings in the unit-test mode would empty
    // the suite the first root is using.
    if (g_activeRoot) {
        qFatal("CompositionRoot: only one root may exist at a time");
    }
    // Without an application object there is no main thread to compare with, and the check is
    // passed over.
    if (QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() != app->thread()) {
        qFatal("CompositionRoot: make it on the main thread");
    }
    g_activeRoot = this;
    // The order matters from here on: AppSettings is given the notices and the database, so both
    // must exist before it.
    m_notices = std::make_unique<UserNotices>();
    m_userDefaults = makeUserDefaults(m_mode);
    m_credentialStore = makeCredentialStore(m_mode);
    const QString identifier = BundleInfo::identifier();
    // A program without an identifier passes nullopt, so AppSettings can tell a missing identifier
    // from a real one without testing for an empty string.
    m_appSettings = std::make_unique<AppSettings>(m_userDefaults, *m_notices, isUnitTestMode(),
                                                  identifier.isEmpty() ? std::nullopt
                                                                       : std::optional<QString>(identifier));
}

CompositionRoot::~CompositionRoot() {
    // Walks the list from its end, so each part goes before the parts its maker asked for. A
    // part's destructor must not call an accessor whose slot is empty: part() would make the
    // object anew and push onto the vector being walked.
    for (auto teardown = m_teardown.rbegin(); teardown != m_teardown.rend(); ++teardown) {
        (*teardown)();
    }
    // The services were handed references to the settings, so these go only after the loop; the
    // notices, which AppSettings was given, go after the settings.
    m_appSettings.reset();
    // Kept until the process ends: the keychain thread or a late reader on another thread may
    // still hold it while the program exits.
    (void)m_credentialStore.release();
    m_notices.reset();
    // Cleared last, so that another root can be made in the same process, as tests do.
    g_activeRoot = nullptr;
}

// Returns the object in `slot`, making it on the first call. Example: apiService() on a new root
// finds its slot empty and runs its maker, which calls networkClient(); that one is made and its
// reset pushed first, then the reset of the API service. The list reads network, API, and run
// backwards it destroys the API service while its network client is still there.
template <typename T, typename Make> T& CompositionRoot::part(std::unique_ptr<T>& slot, Make&& make) {
    if (!slot) {
        // The slot stays empty until make() returns, so a maker must not ask for its own part,
        // directly or through another: that would start the making again. If make() throws,
        // nothing is recorded and the next call tries afresh.
        slot = make();
        // Captures the slot by reference, so `slot` must be a member of the root and never a local
        // variable.
        m_teardown.push_back([&slot] { slot.reset(); });
    }
    return *slot;
}

// --- Platform ---------------------------------------------------------------------------------

Pasteboard& CompositionRoot::pasteboard() {
    // The return type is written out because the branches return different unique_ptr types, which
    // a lambda cannot reconcile by itself. The other makers with two branches do the same.
    return part(m_pasteboard, [this]() -> std::unique_ptr<Pasteboard> {
        if (isUnitTestMode()) {
            return std::make_unique<IsolatedPasteboard>();
        }
        return desktop().makePasteboard();
    });
}

KeyEventPoster& CompositionRoot::keyEventPoster() {
    return part(m_keyEventPoster, [this]() -> std::unique_ptr<KeyEventPoster> {
        if (isUnitTestMode()) {
            return std::make_unique<IsolatedKeyEventPoster>();
        }
        // The bus is passed as a callback, not a value, so the accessibility client is made when
        // the bus is asked for and not merely because a poster exists.
        return desktop().makeKeyEventPoster([this] { return accessibilityBus(); });
    });
}

WindowSystem& CompositionRoot::windowSystem() {
    return part(m_windowSystem, [this]() -> std::unique_ptr<WindowSystem> {
        if (isUnitTestMode()) {
            return std::make_unique<IsolatedWindowSystem>();
        }
        // One connection to the accessibility bus serves the selection and, where only AT-SPI
        // tells them, the window in front and the keys the user holds.
        return desktop().makeWindowSystem([this] { return accessibilityBus(); });
    });
}

std::optional<QDBusConnection> CompositionRoot::accessibilityBus() {
    // Called for its side effect: making the client is what sets m_atSpiClient. In the unit-test
    // mode that pointer stays null and the answer is nullopt.
    accessibilityClient();
    return m_atSpiClient ? m_atSpiClient->accessibilityBus() : std::nullopt;
}

AccessibilityClient& CompositionRoot::accessibilityClient() {
    return part(m_accessibilityClient, [this]() -> std::unique_ptr<AccessibilityClient> {
        std::unique_ptr<AccessibilityClient> client;
        if (isUnitTestMode()) {
            client = std::make_unique<IsolatedAccessibilityClient>();
        } else {
            auto atSpi = std::make_unique<AtSpiAccessibilityClient>();
            // Taken before the move because the base type has no accessibilityBus() to offer here;
            // moving a unique_ptr does not move the object, so the pointer stays good.
            m_atSpiClient = atSpi.get();
            client = std::move(atSpi);
        }
        // Started before the client is handed out, in both modes, so no caller has to start it or
        // can meet one that is not started.
        client->start();
        return client;
    });
}

UrlOpener& CompositionRoot::urlOpener() {
    if (!isUnitTestMode()) {
        return desktopUrlOpener(); // stateless, lives as long as the process
    }
    return UrlOpener::refusing();
}

UrlOpener& CompositionRoot::linkOpener() {
    if (!isUnitTestMode()) {
        return desktopLinkOpener();
    }
    return UrlOpener::refusing();
}

SettingsPaneLauncher& CompositionRoot::settingsPaneLauncher() {
    if (!isUnitTestMode()) {
        return desktopSettingsPaneLauncher(); // stateless, lives as long as the process
    }
    // Only this branch fills the slot; on the desktop the launcher is not the root's to destroy.
    return part(m_isolatedSettingsPaneLauncher,
                [] { return std::make_unique<IsolatedSettingsPaneLauncher>(); });
}

LoginItems& CompositionRoot::loginItems() {
    return part(m_loginItems, [this]() -> std::unique_ptr<LoginItems> {
        if (isUnitTestMode()) {
            return std::make_unique<InMemoryLoginItems>();
        }
        // Qt knows the executable's path only once the application object exists, so this must not
        // be called before it is made.
        return std::make_unique<XdgAutostartLoginItems>(QCoreApplication::applicationFilePath());
    });
}

Appearance& CompositionRoot::appearance() {
    return part(m_appearance, [this]() -> std::unique_ptr<Appearance> {
        if (isUnitTestMode()) {
            return std::make_unique<FixedAppearance>();
        }
        // The desktop is told first: on GNOME it names the program to the portal, which takes
        // the name only before the program's first other portal call.
        desktop();
        return std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
    });
}

FloatingWindowSupport& CompositionRoot::floatingWindowSupport() {
    return part(m_floatingWindowSupport, [this]() -> std::unique_ptr<FloatingWindowSupport> {
        if (isUnitTestMode()) {
            return std::make_unique<ToolkitFloatingWindowSupport>();
        }
        return desktop().makeFloatingWindowSupport();
    });
}

TaskbarPresence& CompositionRoot::taskbarPresence() {
    return part(m_taskbarPresence, [this]() -> std::unique_ptr<TaskbarPresence> {
        if (isUnitTestMode()) {
            return std::make_unique<InertTaskbarPresence>();
        }
        return std::make_unique<EwmhTaskbarPresence>();
    });
}

MicrophoneDevices& CompositionRoot::microphoneDevices() {
    return part(m_microphoneDevices, [this]() -> std::unique_ptr<MicrophoneDevices> {
        if (isUnitTestMode()) {
            return std::make_unique<IsolatedMicrophoneDevices>();
        }
        return std::make_unique<PulseMicrophoneDevices>();
    });
}

std::unique_ptr<AudioInput> CompositionRoot::makeAudioInput() {
    // The result belongs to the caller and has no entry in the teardown list, so the root neither
    // shares it nor closes it.
    if (isUnitTestMode()) {
        return std::make_unique<IsolatedAudioInput>();
    }
    return std::make_unique<PulseAudioInput>();
}

MicrophonePermission& CompositionRoot::microphonePermission() {
    return part(m_microphonePermission, [] { return std::make_unique<UnsandboxedMicrophonePermission>(); });
}

SoundPlayer& CompositionRoot::soundPlayer() {
    return part(m_soundPlayer, [this]() -> std::unique_ptr<SoundPlayer> {
        if (isUnitTestMode()) {
            return std::make_unique<SilentSoundPlayer>();
        }
        return std::make_unique<PulseSoundPlayer>();
    });
}

bool CompositionRoot::isAccessibilityTrusted() {
    // The order of the tests matters: the mode comes first so that desktop() is not called, and no
    // desktop detected, in the unit-test mode.
    if (isUnitTestMode() || !desktop().hasInputAccess() || !isAssistiveTechnologyEnabled()) {
        return false;
    }
    // Example: with input access and assistive technologies on, a desktop that asks for
    // gnomeKeybindings gives false until that key is stored as true; a desktop that asks for none
    // gives true at once.
    const DesktopPlatform::SettingsConsent consent = desktop().settingsConsent();
    return consent == DesktopPlatform::SettingsConsent::none || consentStored(*m_userDefaults, consent);
}

const DesktopPlatform* CompositionRoot::desktopPlatform() {
    // Asking also makes the desktop object when there is none yet.
    return isUnitTestMode() ? nullptr : &desktop();
}

DesktopPlatform& CompositionRoot::desktop() {
    return part(m_desktop, [this] {
        auto desktop = DesktopPlatform::detect();
        // The stored answer is passed on before any caller gets the desktop, so the parts it makes
        // start from the user's earlier choice. For none, the value passed is false.
        desktop->setSettingsConsent(consentStored(*m_userDefaults, desktop->settingsConsent()));
        return desktop;
    });
}

// Reads the members, not the accessors, so that an incoming activation cannot make the service or
// the desktop as a side effect. In the unit-test mode m_desktop stays null and the answer is
// false.
bool CompositionRoot::deliverDesktopHotKey(const QString& id) {
    // The source lives in the hot-key service: none made, none to deliver to.
    return m_hotKeyService && m_desktop && m_desktop->deliverHotKeyActivation(id);
}

// --- Services ---------------------------------------------------------------------------------

AnalyticsService& CompositionRoot::analytics() {
    return part(m_analytics, [this] {
        AnalyticsService::Dependencies dependencies;
        dependencies.userDefaults = m_userDefaults;
        if (isUnitTestMode()) {
            dependencies.client = std::make_shared<NullAnalyticsClient>();
        } else {
            // The client gets a suite separate from the user's settings, which the service itself
            // receives above.
            dependencies.client = AnalyticsBatchClient::fromBuildSettings(
                JsonFileDefaultsDatabase::open(StoredKeys::analyticsIdentitySuite));
        }
        return std::make_unique<AnalyticsService>(std::move(dependencies));
    });
}

NetworkClient& CompositionRoot::networkClient() {
    // The API, auth and user services all share this one client, and with it the one reader of the
    // credential store.
    return part(m_networkClient, [this] {
        NetworkClient::Options options;
        options.readToken = KeychainHelper::reader(credentialStore());
        return std::make_unique<NetworkClient>(std::move(options));
    });
}

APIService& CompositionRoot::apiService() {
    return part(m_apiService, [this] { return std::make_unique<APIService>(networkClient()); });
}

AuthService& CompositionRoot::authService() {
    return part(m_authService, [this] { return std::make_unique<AuthService>(networkClient()); });
}

UserService& CompositionRoot::userService() {
    return part(m_userService, [this] { return std::make_unique<UserService>(networkClient()); });
}

GenerationHistoryStore& CompositionRoot::historyStore() {
    return part(m_historyStore, [this] {
        // The lambda holds its own share of the database, so it depends neither on the root nor on
        // its order of destruction. The account is looked up on each call, so a change of account
        // is seen without making the store anew.
        std::shared_ptr<DefaultsDatabase> defaults = m_userDefaults;
        return std::make_unique<GenerationHistoryStore>(
            GenerationHistoryStore::defaultRootPath(),
            [defaults] { return GenerationHistoryStore::accountIDFromDefaults(*defaults); }, notices());
    });
}

SessionManager& CompositionRoot::sessionManager() {
    return part(m_sessionManager, [this] {
        // Members in a braced list are evaluated in the order written, so the services not yet
        // made are made in this order. The same bundle feeds the dependencies and the operations,
        // so both work on the same objects.
        const SessionManagerServices services{
            .appSettings = appSettings(),
            .authService = authService(),
            .userService = userService(),
            .historyStore = historyStore(),
            .analytics = analytics(),
            .credentials = credentialStore(),
            .notices = notices(),
        };
        return std::make_unique<SessionManager>(SessionManager::Dependencies{
            .appSettings = services.appSettings,
            .userService = services.userService,
            .historyStore = services.historyStore,
            .credentials = services.credentials,
            .operations = SessionManagerOperations::over(services),
            .runtimeMode = m_mode,
            .sessionCacheDefaults = m_userDefaults,
        });
    });
}

AuthSessionModel& CompositionRoot::authSessionModel() {
    return part(m_authSessionModel, [this] {
        // Fetched here and not inside the callback: analytics is then made before the model and
        // destroyed after it, which keeps the plain pointer good for the model's whole life.
        // Calling the accessor late, during teardown, could make the service a second time.
        AnalyticsService* analyticsService = &analytics();
        return std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = sessionManager(),
            .authService = authService(),
            .urlOpener = urlOpener(),
            .clock = Clock::system(),
            .capture =
                [analyticsService](AnalyticsEvent event, AnalyticsSurface surface,
                                   const AnalyticsProperties& properties) {
                    analyticsService->capture(event, surface, properties);
                },
        });
    });
}

AIService& CompositionRoot::aiService() {
    return part(m_aiService, [this] {
        // The two session callbacks below hold this pointer; the session manager is made first and
        // so outlives the AI service.
        SessionManager* session = &sessionManager();
        auto dependencies =
            AIService::Dependencies::makeFor(apiService(), [session] { return refreshThrough(session); });
        dependencies.settings = &appSettings();
        dependencies.historyStore = &historyStore();
        dependencies.analytics = &analytics();
        dependencies.endRejectedSession = [session] { session->endRejectedSession(); };
        dependencies.uploadEncoder = uploadAudioEncoder();
        return std::make_unique<AIService>(std::move(dependencies));
    });
}

UploadAudioEncoder CompositionRoot::uploadAudioEncoder() {
    // Does not go through part(): the loader is shared with whoever asked for it, so the root only
    // drops its own share when its members are destroyed.
    if (!m_uploadAudioEncoder) {
        m_uploadAudioEncoder = std::make_shared<const AacEncoderModuleLoader>();
    }
    return m_uploadAudioEncoder;
}

AccessibilityTextService& CompositionRoot::accessibilityTextService() {
    return part(m_accessibilityTextService, [this] {
        // A capture given to the constructor wins; otherwise captureOwnTextField is used,
        // converted so that both arms of the choice have one type.
        return std::make_unique<AccessibilityTextService>(
            accessibilityClient(), windowSystem(),
            m_ownText.capture ? m_ownText.capture
                              : AccessibilityTextService::OwnApplicationCapture(captureOwnTextField));
    });
}

ClipboardTransactionService& CompositionRoot::clipboardTransactionService() {
    return part(m_clipboardTransactionService, [this] {
        return std::make_unique<ClipboardTransactionService>(pasteboard(), keyEventPoster(), windowSystem());
    });
}

SelectionCaptureService& CompositionRoot::selectionCaptureService() {
    return part(m_selectionCaptureService, [this] {
        // The service gets two ways to read a selection, through accessibility and by a copy
        // through the clipboard. Both services and the window system are made before it, so the
        // lambdas may hold plain pointers.
        AccessibilityTextService* accessibility = &accessibilityTextService();
        ClipboardTransactionService* clipboard = &clipboardTransactionService();
        WindowSystem* windows = &windowSystem();
        return std::make_unique<SelectionCaptureService>(
            [accessibility](std::optional<RunningApplication> application) {
                return accessibility->captureFocusedElement(application, std::nullopt, true, false);
            },
            [clipboard](TextTarget target, std::optional<int> attempts) {
                return clipboard->captureSelectionByCopy(target, attempts);
            },
            [windows](std::int64_t pid) { return windows->isProcessRunning(pid); }, ::getpid());
    });
}

TextReplacementService& CompositionRoot::textReplacementService() {
    return part(m_textReplacementService, [this] {
        ClipboardTransactionService* clipboard = &clipboardTransactionService();
        WindowSystem* windows = &windowSystem();
        // Points into m_ownText, a const member that is destroyed only after the teardown has run.
        // The insertion may be empty; the helpers test for that on each paste.
        const OwnTextInsertion* own = &m_ownText.insertion;
        TextReplacementService::Operations operations;
        operations.paste = [clipboard, own](QString text, std::optional<std::uint64_t> targetWindow,
                                            CancellationToken cancellation) {
            return pasteOrInsert(clipboard, own, std::move(text), targetWindow, std::move(cancellation));
        };
        operations.append = [clipboard, own](QString text, std::optional<std::uint64_t> targetWindow,
                                             CancellationToken cancellation) {
            return appendOrInsert(clipboard, own, std::move(text), targetWindow, std::move(cancellation));
        };
        // The isolated platform has no windows to follow; on the desktop a window that cannot
        // be read counts as another one, so nothing is pasted blind.
        if (!isUnitTestMode()) {
            operations.focusedWindow = [windows]() -> std::optional<std::uint64_t> {
                // Asked anew on every call, so the answer follows the user from window to window.
                // A window ID of 0 is treated like no window at all: it gives nullopt, while 41
                // would give 41.
                const auto front = windows->frontmostApplication();
                if (!front || front->windowID == 0) {
                    return std::nullopt;
                }
                return front->windowID;
            };
        }
        return std::make_unique<TextReplacementService>(std::move(operations));
    });
}

GlobalHotKeyService& CompositionRoot::hotKeyService() {
    return part(m_hotKeyService, [this] {
        if (isUnitTestMode()) {
            return GlobalHotKeyService::make(
                m_mode, std::make_unique<IsolatedHotKeyEventSource>(),
                JsonFileDefaultsDatabase::open(GlobalHotKeyService::unitTestSuiteName), [] { return false; });
        }
        desktop().whenInputAccessArrives([this] {
            // The slot is null while the service is still being made and again once the teardown
            // has reset it; the desktop outlives the service, so a call at either time must do
            // nothing.
            if (m_hotKeyService) {
                m_hotKeyService->refresh();
            }
        });
        // Set directly and not through part(), so it has no teardown entry: it goes with the
        // root's members, after the teardown has destroyed the hot-key service that holds a plain
        // pointer to it.
        m_sessionLifecycle = std::make_unique<LogindSessionLifecycle>();
        // Trust is passed as a question, not an answer, so consent given later counts without
        // making the service again.
        return GlobalHotKeyService::make(
            m_mode, desktop().makeHotKeyEventSource(), m_userDefaults,
            [this] { return isAccessibilityTrusted(); }, m_sessionLifecycle.get());
    });
}

PermissionService& CompositionRoot::permissionService() {
    return part(m_permissionService, [this] {
        PermissionService::Dependencies dependencies;
        const bool unitTest = isUnitTestMode();
        dependencies.isTrusted = [this] { return isAccessibilityTrusted(); };
        // Does what can be done towards trust in three steps: give up where input access is
        // missing, switch on assistive technologies, then record the consent this desktop needs.
        // With everything in place already, it changes nothing and returns true.
        dependencies.requestTrust = [this, unitTest] {
            if (unitTest || !desktop().hasInputAccess()) {
                return false; // nothing the user can switch on here
            }
            if (!isAssistiveTechnologyEnabled()) {
                enableAssistiveTechnology();
            }
            const DesktopPlatform::SettingsConsent consent = desktop().settingsConsent();
            // Runs once per consent: after the yes is stored, later requests skip the block.
            if (consent != DesktopPlatform::SettingsConsent::none &&
                !consentStored(*m_userDefaults, consent)) {
                // Asking is the consent: the permission step says what it lets the program
                // change in the desktop's settings (KWin's, GNOME's keyboard shortcuts).
                m_userDefaults->setObject(true, settingsConsentKey(consent));
                // The yes is stored before this and before the refresh, because the hot-key
                // service's trust question reads it from the database; the other way round, a
                // refresh would still find it missing.
                desktop().setSettingsConsent(true);
                // With no hot-key service yet there is nothing to refresh: one made later finds
                // the consent already stored.
                if (m_hotKeyService) {
                    m_hotKeyService->refresh();
                }
            }
            // Asked again rather than assumed, so the result is false if assistive technologies
            // are still off after the attempt above.
            return isAccessibilityTrusted();
        };
        SettingsPaneLauncher* launcher = &settingsPaneLauncher();
        // A pane name other than these two opens nothing and returns false.
        dependencies.openPane = [launcher](const QString& pane) {
            if (pane == PermissionService::accessibilityPane) {
                return launcher->open(SettingsPane::accessibility);
            }
            if (pane == PermissionService::microphonePane) {
                return launcher->open(SettingsPane::microphone);
            }
            return false;
        };
        // Outside a sandbox the desktop asks nobody before a program records.
        dependencies.microphoneAuthorization = [] {
            return PermissionService::MicrophoneAuthorization::authorized;
        };
        // Finishes at once, since authorization is already reported as given; the co_return is
        // what makes the empty lambda a coroutine.
        dependencies.requestMicrophone = []() -> QCoro::Task<void> { co_return; };
        AnalyticsService* analyticsService = &analytics();
        dependencies.report = [analyticsService](AnalyticsEvent event,
                                                 const AnalyticsProperties& properties) {
            // Every report from this service carries the same surface, whatever window led to the
            // request.
            analyticsService->capture(event, AnalyticsSurface::macMenuBar, properties);
        };
        return std::make_unique<PermissionService>(std::move(dependencies));
    });
}

} // namespace quorvane
