#pragma once

// The composition root: the one place that makes the desktop's platform implementations and
// the program's services and hands each service what it needs. Subsystem libraries see only
// the interfaces of src/platform; this library (and the executable) are the only ones that
// link the X11 and Linux implementations.
//
// Use: the program's composition (parts/ProgramComposition.h) makes one CompositionRoot right
// after the QApplication and keeps it until the event loop has returned; its parts are made
// over the root's services. Tests make a root of their own the same way:
//
//     QApplication app(argc, argv);
//     CompositionRoot root;                      // mode from currentApplicationRuntimeMode()
//     root.hotKeyService().setOnHotKeyPressed(...);
//     AIService& ai = root.aiService();
//     return app.exec();                         // root destroyed after the loop
//
// Thread: made, used and destroyed on the main thread (the one of the QCoreApplication).
// Lifetime and ownership: the root owns everything it makes. The notice board, the settings
// database, the AppSettings store and the credential store are made in the constructor; every
// other part is made on the first call of its accessor (directly or through another part), then
// lives until the root is destroyed; parts are destroyed in the reverse order of their making.
// References handed out stay valid as long as the root. Only one root exists at a time (the
// unit-test settings suite is the process's own). Every part is handed what it uses through
// its constructor: there is no global way to any of them.
//
// Runtime mode, one rule for every part:
//   normal     the standard settings suite, the Secret Service keyring, the X11 clipboard,
//              XTest keystrokes, the EWMH window system, AT-SPI, the XInput2 hot-key watcher,
//              the desktop's browser and settings panes, analytics per the build settings.
//   unit-test  (ApplicationRuntimeMode::unitTest) an emptied per-process settings suite
//              removed at exit, credentials in memory, the hot keys on an emptied suite of their
//              own with trust always false, analytics on the isolated suite with the null client,
//              no history pruning at launch; and the inert stand-ins of IsolatedPlatform.h
//              instead of the desktop: no X display, D-Bus connection or keyring is opened.
//              The services themselves are the real ones.
//
// Errors: nothing throws. A settings suite that cannot be opened in the unit-test mode stops
// the program (it must never fall back to the user's own settings).

#include "ai/aacmodule/AacEncoderModule.h"
#include "shared/ApplicationRuntimeMode.h"
#include "textio/FocusedElementSnapshot.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class DesktopPlatform;

class AccessibilityClient;
class AtSpiAccessibilityClient;
class AccessibilityTextService;
class AIService;
class AnalyticsService;
class APIService;
class AppSettings;
class AudioInput;
class AuthService;
class AuthSessionModel;
class ClipboardTransactionService;
class CredentialDataStoring;
class DefaultsDatabase;
class GenerationHistoryStore;
class GlobalHotKeyService;
class KeyEventPoster;
class LoginItems;
class Appearance;
class FloatingWindowSupport;
class MicrophoneDevices;
class MicrophonePermission;
class TaskbarPresence;
class NetworkClient;
class Pasteboard;
class PermissionService;
class SelectionCaptureService;
class SessionLifecycle;
class SessionManager;
class SettingsPaneLauncher;
class SoundPlayer;
class TextReplacementService;
class UrlOpener;
class UserNotices;
class UserService;
class WindowSystem;

class CompositionRoot final {
public:
    // Where a paste goes that lands in this program itself (the tutorial's practice texts):
    // given the text, the insertion writes it over the selection of our own focused editor
    // and says whether there was one to take it. The clipboard cannot serve our own window:
    // its paste is served inside this process and never seen as taken. Without an insertion,
    // or when it declines, the paste goes through the clipboard as usual.
    using OwnTextInsertion = std::function<bool(const QString&)>;
    // This program's own text fields as the text services reach them; empty members: only its
    // focused text field is read (OwnTextFieldCapture.h), and every paste goes through the
    // clipboard.
    struct OwnText {
        std::function<FocusedElementSnapshot(bool allowsEmptySelection)> capture;
        OwnTextInsertion insertion;
    };

    explicit CompositionRoot(ApplicationRuntimeMode mode = currentApplicationRuntimeMode(),
                             OwnText ownText = {});
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    ApplicationRuntimeMode runtimeMode() const { return m_mode; }
    bool isUnitTestMode() const { return m_mode == ApplicationRuntimeMode::unitTest; }

    // --- Platform implementations (the interfaces of src/platform). ---
    // The settings database of this run (see the mode rule above); AppSettings reads and writes it.
    std::shared_ptr<DefaultsDatabase> userDefaults() const { return m_userDefaults; }
    CredentialDataStoring& credentialStore() const { return *m_credentialStore; }
    Pasteboard& pasteboard();
    KeyEventPoster& keyEventPoster();
    WindowSystem& windowSystem();
    // Started (assistive technologies switched on, focus listener running) when first made.
    AccessibilityClient& accessibilityClient();
    UrlOpener& urlOpener();
    // Links the user clicks in our own windows (https, http, mailto); refusing in the unit-test mode.
    UrlOpener& linkOpener();
    SettingsPaneLauncher& settingsPaneLauncher();
    // What the desktop starts at login: the XDG autostart entries for this executable (in the
    // unit-test mode kept in memory, never the user's own folder).
    LoginItems& loginItems();
    // Light or dark and reduce motion, from the desktop portal (fixed in the unit-test mode).
    Appearance& appearance();
    // What the floating panels ask of the window manager (the toolkit's own view in the
    // unit-test mode, which has no window manager to ask).
    FloatingWindowSupport& floatingWindowSupport();
    // Whether our windows stand in the taskbar (inert in the unit-test mode).
    TaskbarPresence& taskbarPresence();
    // The sound server's microphones (none in the unit-test mode, which opens no sound server).
    MicrophoneDevices& microphoneDevices();
    // A record stream of its own for each capture that asks (the voice input, the onboarding's
    // microphone check); one that never opens a device in the unit-test mode.
    std::unique_ptr<AudioInput> makeAudioInput();
    // Whether the program may record: always outside a sandbox.
    MicrophonePermission& microphonePermission();
    // The voice cues' player (silent in the unit-test mode, which opens no sound server).
    SoundPlayer& soundPlayer();
    // Whether the session lets the program watch keys, post keystrokes and read selections
    // (always false in the unit-test mode). Asked afresh on every call.
    bool isAccessibilityTrusted();
    // The desktop the program runs on, for the parts whose texts depend on it; null in the
    // unit-test mode, which detects none.
    const DesktopPlatform* desktopPlatform();
    // A hot key the desktop reported by running the program ("--hot-key <id>", passed on by the
    // instance channel) reaches the hot-key source that bound it; false when none knows the id.
    bool deliverDesktopHotKey(const QString& id);

    // --- Services. ---
    // What the user must be told although no window asked (UserNotices.h); the shell shows it.
    UserNotices& notices() const { return *m_notices; }
    AppSettings& appSettings() const { return *m_appSettings; }
    AnalyticsService& analytics();
    NetworkClient& networkClient();
    APIService& apiService();
    AuthService& authService();
    UserService& userService();
    GenerationHistoryStore& historyStore();
    SessionManager& sessionManager();
    // The account as the windows see it, over sessionManager(), authService(), urlOpener() and
    // analytics(); its panels are set by the shell (AuthSessionModel::setPanels).
    AuthSessionModel& authSessionModel();
    AIService& aiService();
    // What writes the speech upload files: the AAC encoder module, loaded by the first file.
    UploadAudioEncoder uploadAudioEncoder();
    AccessibilityTextService& accessibilityTextService();
    ClipboardTransactionService& clipboardTransactionService();
    SelectionCaptureService& selectionCaptureService();
    // The streams paste through the clipboard transaction (or our own text insertion), take
    // their cancellation, and paste only into the stream's target window (the window the
    // selection was read from, else the one in front at the first paste) while it is in front.
    TextReplacementService& textReplacementService();
    // Not started: the shell calls refresh() once its handlers are set.
    GlobalHotKeyService& hotKeyService();
    PermissionService& permissionService();

private:
    template <typename T, typename Make> T& part(std::unique_ptr<T>& slot, Make&& make);
    // The desktop's implementations; made with the first platform part (normal mode only).
    DesktopPlatform& desktop();
    // The accessibility client's connection to its bus, the client made first; none without one.
    std::optional<QDBusConnection> accessibilityBus();

    const ApplicationRuntimeMode m_mode;
    // First, so that it goes last: the Wayland connection it holds serves the platform parts.
    std::unique_ptr<DesktopPlatform> m_desktop;
    std::unique_ptr<UserNotices> m_notices;
    std::shared_ptr<DefaultsDatabase> m_userDefaults;
    std::unique_ptr<CredentialDataStoring> m_credentialStore;
    std::unique_ptr<AppSettings> m_appSettings;

    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<KeyEventPoster> m_keyEventPoster;
    std::unique_ptr<WindowSystem> m_windowSystem;
    std::unique_ptr<AccessibilityClient> m_accessibilityClient;
    // The same object on the desktop, where its bus connection is shared; null in the unit-test mode.
    AtSpiAccessibilityClient* m_atSpiClient = nullptr;
    std::unique_ptr<SettingsPaneLauncher> m_isolatedSettingsPaneLauncher;
    std::unique_ptr<LoginItems> m_loginItems;
    std::unique_ptr<Appearance> m_appearance;
    std::unique_ptr<FloatingWindowSupport> m_floatingWindowSupport;
    std::unique_ptr<TaskbarPresence> m_taskbarPresence;
    std::unique_ptr<MicrophoneDevices> m_microphoneDevices;
    std::unique_ptr<MicrophonePermission> m_microphonePermission;
    std::unique_ptr<SoundPlayer> m_soundPlayer;

    std::unique_ptr<AnalyticsService> m_analytics;
    std::unique_ptr<NetworkClient> m_networkClient;
    std::unique_ptr<APIService> m_apiService;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<UserService> m_userService;
    std::unique_ptr<GenerationHistoryStore> m_historyStore;
    std::unique_ptr<SessionManager> m_sessionManager;
    std::unique_ptr<AuthSessionModel> m_authSessionModel;
    UploadAudioEncoder m_uploadAudioEncoder;
    std::unique_ptr<AIService> m_aiService;
    std::unique_ptr<AccessibilityTextService> m_accessibilityTextService;
    std::unique_ptr<ClipboardTransactionService> m_clipboardTransactionService;
    std::unique_ptr<SelectionCaptureService> m_selectionCaptureService;
    std::unique_ptr<TextReplacementService> m_textReplacementService;
    const OwnText m_ownText;
    // Before the hot-key service, which listens to it.
    std::unique_ptr<SessionLifecycle> m_sessionLifecycle;
    std::unique_ptr<GlobalHotKeyService> m_hotKeyService;
    std::unique_ptr<PermissionService> m_permissionService;

    // Resets of the lazily made parts, in the order they were made; run backwards.
    std::vector<std::function<void()>> m_teardown;
};

} // namespace quorvane
