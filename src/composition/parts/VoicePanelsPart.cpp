/*
 * Wires voice input together: the recorder, the AI processor and the sounds feed one session
 * model, and the panel controller works on that model and shows results through the result panel.
 * All of them live in one Parts object, built in a single initialiser list in which later members
 * take references to earlier ones. Building it also installs a realtime client builder on the
 * root's AI service. Signals of the session model can then be passed on to the tutorial's event
 * centre.
 */
#include "composition/parts/VoicePanelsPart.h"

#include "ai/AIService.h"
#include "composition/CompositionRoot.h"
#include "core/SharedTask.h"
#include "history/GenerationHistoryStore.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/PermissionService.h"
#include "platform/AudioInput.h"
#include "platform/WindowSystem.h"
#include "session/AuthSessionModel.h"
#include "shared/KeychainHelper.h"
#include "shared/StoredKeys.h"
#include "textio/TextReplacementService.h"
#include "tutorialevents/OnboardingTutorialEvent.h"
#include "voice/SpeechRealtimeClientFactory.h"
#include "voice/VoiceInputAIProcessor.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"
#include "voice/VoiceInputSessionModel.h"
#include "voice/VoiceInputSoundFeedback.h"
#include "voicepanels/VoiceInputPanelController.h"
#include "voicepanels/VoiceInputResultPanelController.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvane {

// Keeps the members' types out of the header. The hooks are copied out one by one and not moved,
// because isPracticeSession is needed twice: by the processor's options and by the controller.
struct VoicePanelsPart::Parts {
    Parts(CompositionRoot& root, LookAndFeel& look, FloatingWindowSupport& windowSupport, Hooks hooks)
        : recorder(QStringLiteral("voice_input"),
                   std::make_unique<VoiceInputAudioCapture>(root.makeAudioInput(), root.microphoneDevices(),
                                                            *root.userDefaults()),
                   root.microphonePermission(), &root.analytics(), Clock::system()),
          processor(root.aiService(),
                    [practice = hooks.isPracticeSession] {
                        // The practice hook is asked each time options are requested, so the
                        // answer follows the session's present state. An empty hook counts as no
                        // practice. In practice the entry point is macOnboarding and
                        // recordsHistory is false; otherwise they are macPanel and true. The
                        // surface is macPanel in both cases.
                        AIServiceGenerationOptions options;
                        const bool isPractice = practice && practice();
                        options.analyticsEntryPoint = isPractice
                                                          ? AnalyticsGenerationEntryPoint::macOnboarding
                                                          : AnalyticsGenerationEntryPoint::macPanel;
                        options.analyticsSurface = AnalyticsSurface::macPanel;
                        options.recordsHistory = !isPractice;
                        return options;
                    }),
          sounds(root.soundPlayer()),
          model(VoiceInputSessionModel::Dependencies{
              .recorder = recorder,
              .processor = processor,
              .sounds = sounds,
              .replacementService = root.textReplacementService(),
              .settings = root.appSettings(),
              .retryHistory = VoiceInputSessionModel::retryThrough(root.aiService()),
              .contextCapture = VoiceInputSessionModel::captureThrough(root.accessibilityTextService()),
              .clock = Clock::system(),
          }),
          results(look, windowSupport,
                  [](const QString& text) {
                      // Does nothing if there is no clipboard object to write to.
                      if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                          clipboard->setText(text);
                      }
                  }),
          controller(VoiceInputPanelController::Dependencies{
                         .look = look,
                         .windowSupport = windowSupport,
                         .resultPanel = results,
                         .settings = root.appSettings(),
                         .setSessionEscapeHandler =
                             [&hotKeys = root.hotKeyService()](std::function<void()> handler) {
                                 // The handler is moved into the hot key service, which the root
                                 // owns. The service therefore has to be reached by reference, not
                                 // through anything in Parts.
                                 hotKeys.setSessionEscapeHandler(std::move(handler));
                             },
                         .isSignedIn = [&account = root.authSessionModel()] { return account.isLoggedIn(); },
                         .isPracticeSession = hooks.isPracticeSession,
                         .mainWindowPresenter = hooks.mainWindowPresenter,
                         .hideRewritePanel = hooks.hideRewritePanel,
                         .requestMicrophoneAccess =
                             [&permissions = root.permissionService()] {
                                 // Nothing here waits for the user's answer or passes it back to
                                 // the controller.
                                 SharedTask<void>::start(
                                     [&permissions] { return permissions.requestMicrophoneAccess(); });
                             },
                         .isRetryable =
                             [&history = root.historyStore()](const QUuid& id) {
                                 // An entry can be retried only while it has stored audio: empty
                                 // audio data gives false, a single byte or more gives true. The
                                 // lookup runs inside the store's lock. Any exception, from the
                                 // lock or from the read, also counts as not retryable, so none
                                 // reaches the controller.
                                 try {
                                     return history.withLock(
                                         [&](const QString&) { return !history.audioData(id).isEmpty(); });
                                 } catch (...) {
                                     return false;
                                 }
                             },
                         .pointerPosition = {}, // the cursor
                         .revealFavoriteLanguages = hooks.revealFavoriteLanguages,
                         .focusedWindowFrame =
                             [&windows = root.windowSystem()] { return windows.activeWindowFrame(); },
                     },
                     model) {
        // This changes the root's shared AI service, and nothing in this class takes the builder
        // back when the part is destroyed. The builder may therefore refer to what the root owns,
        // such as the credential store, but not to a member of Parts.
        SpeechRealtimeClientFactory::Options options;
        // Read afresh for every connection, as every other backend request does.
        options.readToken = [&credentials = root.credentialStore()] {
            return KeychainHelper::string(credentials, StoredKeys::backendTokenAccount);
        };
        options.uploadEncoder = root.uploadAudioEncoder();
        root.aiService().setRealtimeClientBuilder(SpeechRealtimeClientFactory::builder(std::move(options)));
    }

    // The declaration order is the order of construction, whatever the initialiser list says. The
    // model needs recorder, processor and sounds before it, and the controller needs results and
    // model. Destruction runs backwards, so the controller goes first, while everything it refers
    // to still exists. Moving a line here can leave a reference to an object that is not yet made
    // or already gone.
    VoiceInputRecorder recorder;
    VoiceInputAIProcessor processor;
    VoiceInputSoundFeedbackPlayer sounds;
    VoiceInputSessionModel model;
    VoiceInputResultPanelController results;
    VoiceInputPanelController controller;
};

VoicePanelsPart::VoicePanelsPart(CompositionRoot& root, LookAndFeel& look,
                                 FloatingWindowSupport& windowSupport, Hooks hooks)
    : m_parts(std::make_unique<Parts>(root, look, windowSupport, std::move(hooks))) {
    // Prepares the panel as soon as the part exists, after all of Parts is built, and not on the
    // first use of voice input.
    m_parts->controller.preparePanelIfNeeded();
}

// Defaulted here and not in the header because deleting through the unique_ptr needs the full
// definition of Parts.
VoicePanelsPart::~VoicePanelsPart() = default;

VoiceInputPanelController& VoicePanelsPart::controller() {
    return m_parts->controller;
}
VoiceInputPanelControl& VoicePanelsPart::shellPanel() {
    // The same object as controller() returns, seen through the narrower type that the shell uses.
    return m_parts->controller;
}
VoiceInputResultPanelController& VoicePanelsPart::resultPanel() {
    return m_parts->results;
}

// Each signal of the session model becomes one tutorial event. The event centre is the context
// object of every connection, so Qt removes the connections when it is destroyed and the captured
// reference is not used after that. Call this once for each event centre: a second call adds a
// second set of connections, and each event would be sent twice.
void VoicePanelsPart::forwardEventsTo(OnboardingTutorialEventCenter& tutorialEvents) {
    using Event = OnboardingTutorialEvent;
    VoiceInputSessionModel& voice = m_parts->model;
    QObject::connect(&voice, &VoiceInputSessionModel::voiceStarted, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceStarted()); });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceStopped, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceStopped()); });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceEnded, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceEnded()); });
    // From here on the signals carry a snapshot, which is handed on inside the event.
    QObject::connect(&voice, &VoiceInputSessionModel::voiceConfigurationChanged, &tutorialEvents,
                     [&tutorialEvents](const OnboardingVoiceSnapshot& snapshot) {
                         tutorialEvents.send(Event::voiceConfigurationChanged(snapshot));
                     });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceSucceeded, &tutorialEvents,
                     [&tutorialEvents](const OnboardingVoiceSnapshot& snapshot) {
                         tutorialEvents.send(Event::voiceSucceeded(snapshot));
                     });
}

} // namespace quorvane
