#pragma once

// The platform of the unit-test mode: stand-ins that open no X display, no D-Bus connection
// and no keyring, so a process that hosts unit tests can build every service without touching
// the user's session. Main thread, like the implementations they replace; nothing throws.
//
//   IsolatedPasteboard          a clipboard kept in this object (lazy strings are held as text)
//   IsolatedKeyEventPoster      refuses every chord (no keystroke leaves the process)
//   IsolatedWindowSystem        no frontmost application, no focus; only this process runs
//   IsolatedAccessibilityClient no accessibility bus: nothing is focused or readable
//   IsolatedHotKeyEventSource   a watcher that never runs and never reports a key
//   IsolatedSettingsPaneLauncher opens no pane
//   IsolatedAudioInput          no sound server: every record stream fails to open
//   SilentSoundPlayer           plays nothing
// (URLs go to UrlOpener::refusing().)
#include "platform/AccessibilityClient.h"
#include "platform/AudioInput.h"
#include "platform/HotKeyEventSource.h"
#include "platform/KeyEventPoster.h"
#include "platform/MicrophoneDevices.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsPaneLauncher.h"
#include "platform/SoundPlayer.h"
#include "platform/WindowSystem.h"

namespace quorvane {

class IsolatedPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return m_changeCount; }
    QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits limits) override;
    QCoro::Task<std::optional<QString>> readString(PasteboardSelection selection) override;
    std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection selection) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                         std::function<void(const PasteboardDataRequest&)> onRequest) override;

private:
    std::vector<PasteboardItem> m_items;
    std::int64_t m_changeCount = 0;
};

class IsolatedKeyEventPoster final : public KeyEventPoster {
public:
    bool postChord(const KeyChord&) override { return false; }
};

class IsolatedWindowSystem final : public WindowSystem {
public:
    std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::int64_t> focusWindowProcessIdentifier() override { return std::nullopt; }
    bool isProcessRunning(std::int64_t processIdentifier) override;
    bool holdsPseudoTerminal(std::int64_t) override { return false; }
};

class IsolatedAccessibilityClient final : public AccessibilityClient {
public:
    bool start() override { return false; }
    bool isAvailable() override { return false; }
    std::optional<AccessibleFocusedElement> lastFocusedElement() override { return std::nullopt; }
    QCoro::Task<SearchResult> searchFocusedElement(std::int64_t processIdentifier, int maxDepth,
                                                   int maxVisited,
                                                   std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleElementDescription>>
    describe(AccessibleObjectRef object, std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<AccessibleTextState>> readTextState(AccessibleObjectRef object,
                                                                  std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<QString>> textBetween(AccessibleObjectRef object, std::int64_t start,
                                                    std::int64_t end,
                                                    std::chrono::milliseconds timeout) override;
};

class IsolatedHotKeyEventSource final : public HotKeyEventSource {
public:
    void setOnEvent(EventHandler) override {}
    bool isEventTapEnabled() const override { return false; }
    void start() override {}
    void stop() override {}
    bool reenable() override { return false; }
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord>) override { return {}; }
};

// No sound server is opened in the unit-test mode: no microphones, and nothing ever changes.
class IsolatedMicrophoneDevices final : public MicrophoneDevices {
public:
    std::vector<MicrophoneDevice> inputDevices() const override { return {}; }
    std::optional<MicrophoneDevice> defaultInputDevice() const override { return std::nullopt; }
    Subscription addChangeListener(std::function<void()>) override { return {}; }
    QString transportName(std::uint32_t) const override { return QStringLiteral("unknown"); }
};

class IsolatedSettingsPaneLauncher final : public SettingsPaneLauncher {
public:
    bool open(SettingsPane) override { return false; }
};

class IsolatedAudioInput final : public AudioInput {
public:
    AudioInputFormat start(const QString&, int, BlockHandler, InterruptionHandler) override {
        throw AudioInputError(AudioInputError::Code::serverUnavailable,
                              QStringLiteral("no sound server in the unit-test mode"));
    }
    void stop() override {}
};

class SilentSoundPlayer final : public SoundPlayer {
public:
    void play(const std::shared_ptr<const SoundClip>&, double) override {}
};

} // namespace quorvane
