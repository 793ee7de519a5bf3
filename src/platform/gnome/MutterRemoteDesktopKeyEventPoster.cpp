/*
 * Sends one chord as a sequence of key presses and releases through a Mutter session that lives
 * for that call alone. postChord() settles what can fail without a session first, then opens one,
 * wakes its keyboard with a Shift tap, pauses and plays the steps.
 */
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"

#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/wayland/KeyChordSteps.h"

#include <QThread>

namespace quorvane {

namespace {

// The evdev code of the left Shift key, in the same numbering as KeyStep::evdevCode.
constexpr std::uint32_t leftShift = 42;

} // namespace

MutterRemoteDesktopKeyEventPoster::MutterRemoteDesktopKeyEventPoster(QDBusConnection bus,
                                                                     std::unique_ptr<AtSpiHeldKeys> heldKeys,
                                                                     std::chrono::milliseconds keyboardSettle,
                                                                     std::chrono::milliseconds heldKeysBound)
    : m_bus(std::move(bus)), m_heldKeys(std::move(heldKeys)), m_keyboardSettle(keyboardSettle),
      m_heldKeysBound(heldKeysBound) {}

MutterRemoteDesktopKeyEventPoster::~MutterRemoteDesktopKeyEventPoster() = default;

std::unique_ptr<MutterRemoteDesktopKeyEventPoster>
MutterRemoteDesktopKeyEventPoster::create(const QDBusConnection& bus,
                                          std::chrono::milliseconds keyboardSettle) {
    if (!MutterRemoteDesktopSession::isOffered(bus)) {
        return nullptr;
    }
    return std::make_unique<MutterRemoteDesktopKeyEventPoster>(bus, nullptr, keyboardSettle);
}

bool MutterRemoteDesktopKeyEventPoster::postChord(const KeyChord& chord) {
    const auto steps = chordSteps(chord);
    // Checked before the session opens, so a chord without steps or a key still held sends nothing
    // to the application.
    if (!steps || (m_heldKeys && !m_heldKeys->waitUntilReleased(m_heldKeysBound))) {
        return false;
    }
    const auto session = MutterRemoteDesktopSession::start(m_bus);
    if (!session || !session->key(leftShift, true) || !session->key(leftShift, false)) {
        return false;
    }
    QThread::msleep(static_cast<unsigned long>(m_keyboardSettle.count()));
    for (const KeyStep& step : *steps) {
        if (!session->key(step.evdevCode, step.press)) {
            // Some keys may be down at this point; leaving the function drops the session, and
            // mutter releases them with it.
            return false;
        }
    }
    return session->stop();
}

} // namespace quorvane
