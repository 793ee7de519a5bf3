#pragma once

#include "platform/HotKeyEventSource.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvane::test {

// A keyboard event source driven by the test: it records what the service asks of it and
// feeds events to the service's handler as the watcher thread would.
class FakeHotKeyEventSource final : public HotKeyEventSource {
public:
    struct Script {
        std::optional<HotKeyEventSourceFailure> startFailure;
        bool enabledAfterStart = true;
        bool reenableSucceeds = true;
        // Chords another program holds.
        std::vector<HotKeyChord> takenByOthers;
        // Lone-modifier gestures the desktop will not bind (a binding source's answer).
        std::vector<HotKeyModifierGesture> refusedGestures;
        // What the desktop lets the hot keys be (an X11 session's by default).
        HotKeyEventSourceTraits traits;
    };

    explicit FakeHotKeyEventSource(Script* script) : m_script(script) {}

    void setOnEvent(EventHandler handler) override { m_handler = std::move(handler); }
    HotKeyEventSourceTraits traits() const override { return m_script->traits; }
    bool isEventTapEnabled() const override { return m_running && m_enabled; }
    void start() override {
        ++startCount;
        m_running = false;
        if (m_script->startFailure) {
            throw HotKeyEventSourceError(*m_script->startFailure);
        }
        m_running = true;
        m_enabled = m_script->enabledAfterStart;
        grabbed = m_wanted;
    }
    void stop() override {
        ++stopCount;
        m_running = false;
        grabbed.clear();
    }
    bool reenable() override {
        ++reenableCount;
        if (!m_running) {
            return false;
        }
        m_enabled = m_script->reenableSucceeds;
        return isEventTapEnabled();
    }
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override {
        m_wanted = chords;
        if (!m_running) {
            return {};
        }
        grabbed.clear();
        std::vector<HotKeyChord> taken;
        for (const auto& chord : chords) {
            if (isTaken(chord)) {
                taken.push_back(chord);
            } else {
                grabbed.push_back(chord);
            }
        }
        return taken;
    }

    std::vector<HotKeyModifierGesture>
    setModifierGestures(std::vector<HotKeyModifierGesture> wanted) override {
        gestures = std::move(wanted);
        if (!m_running) {
            return {};
        }
        std::vector<HotKeyModifierGesture> refused;
        for (const auto& gesture : gestures) {
            if (std::find(m_script->refusedGestures.begin(), m_script->refusedGestures.end(), gesture) !=
                m_script->refusedGestures.end()) {
                refused.push_back(gesture);
            }
        }
        return refused;
    }

    bool running() const { return m_running; }
    // Simulates the system dropping the watcher while the service thinks it runs.
    void breakTap() { m_enabled = false; }

    HotKeyEventDisposition send(const HotKeyObservedEvent& event) {
        return m_handler ? m_handler(HotKeyEventSourceEvent{event}) : HotKeyEventDisposition::passThrough;
    }
    HotKeyEventDisposition interrupt(HotKeyEventSourceInterruption why) {
        return m_handler ? m_handler(HotKeyEventSourceEvent{why}) : HotKeyEventDisposition::passThrough;
    }

    int startCount = 0;
    int stopCount = 0;
    int reenableCount = 0;
    std::vector<HotKeyChord> grabbed;
    // The gestures the service last asked to bind.
    std::vector<HotKeyModifierGesture> gestures;

private:
    bool isTaken(const HotKeyChord& chord) const {
        for (const auto& other : m_script->takenByOthers) {
            if (other.keyCode == chord.keyCode && other.storedModifiers == chord.storedModifiers) {
                return true;
            }
        }
        return false;
    }

    Script* m_script;
    EventHandler m_handler;
    std::vector<HotKeyChord> m_wanted;
    bool m_running = false;
    bool m_enabled = false;
};

} // namespace quorvane::test
