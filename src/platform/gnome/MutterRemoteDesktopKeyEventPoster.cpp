#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"

#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/wayland/KeyChordSteps.h"

#include <QThread>

namespace quorvane {

namespace {

constexpr std::uint32_t leftShift = 42;

} // namespace

MutterRemoteDesktopKeyEventPoster::MutterRemoteDesktopKeyEventPoster(QDBusConnection bus,
                                                                     std::chrono::milliseconds keyboardSettle)
    : m_bus(std::move(bus)), m_keyboardSettle(keyboardSettle) {}

std::unique_ptr<MutterRemoteDesktopKeyEventPoster>
MutterRemoteDesktopKeyEventPoster::create(const QDBusConnection& bus,
                                          std::chrono::milliseconds keyboardSettle) {
    if (!MutterRemoteDesktopSession::isOffered(bus)) {
        return nullptr;
    }
    return std::make_unique<MutterRemoteDesktopKeyEventPoster>(bus, keyboardSettle);
}

bool MutterRemoteDesktopKeyEventPoster::postChord(const KeyChord& chord) {
    const auto steps = chordSteps(chord);
    if (!steps) {
        return false;
    }
    const auto session = MutterRemoteDesktopSession::start(m_bus);
    if (!session || !session->key(leftShift, true) || !session->key(leftShift, false)) {
        return false;
    }
    QThread::msleep(static_cast<unsigned long>(m_keyboardSettle.count()));
    for (const KeyStep& step : *steps) {
        if (!session->key(step.evdevCode, step.press)) {
            return false;
        }
    }
    return session->stop();
}

} // namespace quorvane
