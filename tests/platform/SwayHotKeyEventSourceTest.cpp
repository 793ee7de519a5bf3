/*
 * These tests run the sway hot key source against a fake sway that records commands and pushes
 * binding events. Chords and gestures go out as bindsym commands whose nop text carries an id;
 * when a pushed event brings that id back, the source turns it into keyboard events for its
 * callback. The fixture writes those events down as short strings, so a test compares the commands
 * sent with takeCommands() and the events received with m_events.
 */
#include "FakeSwayPeer.h"

#include "platform/sway/SwayHotKeyEventSource.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using SwayIpc::Event;
using SwayIpc::Request;
using test::eventFrame;
using test::frame;

// The events the source hands on, written out ("down 40 [8]", "flags 54 []", "lost").
QString describe(const HotKeyEventSourceEvent& event) {
    // An event carries either a keyboard part or an interruption, so the disabled part is read
    // only once the keyboard part is known to be absent. A missing key code is written as 0.
    if (const auto* keyboard = event.keyboard()) {
        QStringList identities;
        for (const Id id : keyboard->modifierIdentities) {
            identities.append(QString::number(static_cast<int>(id)));
        }
        return QStringLiteral("%1 %2 [%3]")
            .arg(keyboard->type == HotKeyObservedEvent::EventType::keyDown ? QStringLiteral("down")
                                                                           : QStringLiteral("flags"))
            .arg(keyboard->keyCode.value_or(0))
            .arg(identities.join(QLatin1Char(',')));
    }
    return *event.disabled() == HotKeyEventSourceInterruption::connectionLost ? QStringLiteral("lost")
                                                                              : QStringLiteral("interrupted");
}

// The JSON sway sends when a binding runs. The command repeats the bound text, prefix included,
// since the id within it is all that tells the source which binding fired.
QByteArray bindingEvent(const QString& id) {
    return eventFrame(Event::binding,
                      QJsonDocument(QJsonObject{{QStringLiteral("change"), QStringLiteral("run")},
                                                {QStringLiteral("binding"),
                                                 QJsonObject{{QStringLiteral("command"),
                                                              SwayHotKeyEventSource::commandPrefix + id}}}})
                          .toJson(QJsonDocument::Compact));
}

// A sway whose config binds Ctrl+J, that accepts every command and writes them down.
class SwayHotKeyEventSourceTest : public ::testing::Test {
protected:
    SwayHotKeyEventSourceTest()
        : m_sway([this](std::uint32_t type, const QByteArray& payload) -> QByteArrayList {
              switch (static_cast<Request>(type)) {
              case Request::getVersion:
                  return {frame(type, test::versionReply)};
              case Request::subscribe:
                  return {frame(type, R"({"success":true})")};
              case Request::getConfig:
                  return {frame(type, R"({"config":"bindsym Ctrl+j exec true\n"})")};
              case Request::runCommand: {
                  // One run_command payload may hold several commands joined by semicolons; they
                  // are stored singly so that a test can compare them without caring how they were
                  // batched.
                  const QStringList commands = QString::fromUtf8(payload).split(QLatin1Char(';'));
                  {
                      std::lock_guard lock(m_lock);
                      m_commands.append(commands);
                  }
                  // sway answers with one result per command, so the array must be as long as the
                  // list: three commands get three successes.
                  QJsonArray results;
                  for (qsizetype i = 0; i < commands.size(); ++i) {
                      results.append(QJsonObject{{QStringLiteral("success"), true}});
                  }
                  return {frame(type, QJsonDocument(results).toJson(QJsonDocument::Compact))};
              }
              // An empty list sends no reply at all.
              default:
                  return {};
              }
          }),
          m_source(m_sway.path()) {
        m_source.setOnEvent([this](const HotKeyEventSourceEvent& event) {
            m_events.append(describe(event));
            return HotKeyEventDisposition::passThrough;
        });
    }

    // Hands over the commands gathered so far and empties the list, so each check sees only what
    // was sent since the one before.
    QStringList takeCommands() {
        std::lock_guard lock(m_lock);
        return std::exchange(m_commands, {});
    }

    // The peer's handler uses the lock and the list, so both are declared before the peer and
    // outlive it. The source comes after the peer because it is built from the peer's path.
    std::mutex m_lock;
    QStringList m_commands;
    test::FakeSwayPeer m_sway;
    SwayHotKeyEventSource m_source;
    QStringList m_events;
};

TEST_F(SwayHotKeyEventSourceTest, BindsWhatTheConfigLeavesFreeAndUnbindsItAtStop) {
    const HotKeyChord ctrlK{40, StoredModifier::command, true, {Id::rightCommand}};
    const HotKeyChord ctrlJ{38, StoredModifier::command, true, {}};
    const HotKeyChord escape{53, 0, false, {}};
    const HotKeyModifierGesture rightCtrl{{Id::rightCommand}};
    const HotKeyModifierGesture twoModifiers{{Id::rightCommand, Id::rightShift}};
    m_source.setSuppressedChords({ctrlK, ctrlJ, escape});
    m_source.setModifierGestures({rightCtrl, twoModifiers});
    m_source.start();
    ASSERT_TRUE(m_source.isEventTapEnabled());
    // Chords are bound first, then each gesture as a pair, one binding for the press and one for
    // the release. The id of a chord is its key code and modifier bits in decimal, so 40 with
    // 0x100 becomes chord-40-256. Ctrl+J is left out because the config binds it already.
    EXPECT_EQ(takeCommands(), (QStringList{
                                  QStringLiteral("bindsym --no-repeat Ctrl+k nop quorvane chord-40-256"),
                                  QStringLiteral("bindsym --no-repeat Escape nop quorvane chord-53-0"),
                                  QStringLiteral("bindsym Control_R nop quorvane tap-Control_R-down"),
                                  QStringLiteral("bindsym --release Control_R nop quorvane tap-Control_R-up"),
                              }));
    // Ctrl+J is the user's; a gesture of two modifiers cannot be bound.
    EXPECT_EQ(m_source.setSuppressedChords({ctrlK, ctrlJ}), std::vector<HotKeyChord>{ctrlJ});
    EXPECT_EQ(m_source.setModifierGestures({rightCtrl, twoModifiers}),
              std::vector<HotKeyModifierGesture>{twoModifiers});
    // A new set replaces the old one whole: everything bound is unbound first, and Ctrl+k is bound
    // again although it did not change. Escape is unbound and stays so. The unbind commands repeat
    // the flags of the bind, such as --release.
    EXPECT_EQ(takeCommands(), (QStringList{
                                  QStringLiteral("unbindsym --no-repeat Ctrl+k"),
                                  QStringLiteral("unbindsym --no-repeat Escape"),
                                  QStringLiteral("bindsym --no-repeat Ctrl+k nop quorvane chord-40-256"),
                                  QStringLiteral("unbindsym Control_R"),
                                  QStringLiteral("unbindsym --release Control_R"),
                                  QStringLiteral("bindsym Control_R nop quorvane tap-Control_R-down"),
                                  QStringLiteral("bindsym --release Control_R nop quorvane tap-Control_R-up"),
                              }));
    m_source.stop();
    // Only what is still bound is undone, so Escape does not appear a second time.
    EXPECT_EQ(takeCommands(), (QStringList{
                                  QStringLiteral("unbindsym --no-repeat Ctrl+k"),
                                  QStringLiteral("unbindsym Control_R"),
                                  QStringLiteral("unbindsym --release Control_R"),
                              }));
    EXPECT_FALSE(m_source.isEventTapEnabled());
}

TEST_F(SwayHotKeyEventSourceTest, ActivationsBecomeTheEventsTheMatcherKnows) {
    m_source.setSuppressedChords({{40, StoredModifier::command, true, {Id::rightCommand}},
                                  {38, StoredModifier::command | StoredModifier::shift, true, {}}});
    m_source.setModifierGestures({{{Id::rightCommand}}});
    m_source.start();
    const QString rightCtrl = QString::number(static_cast<int>(Id::rightCommand));
    struct Case {
        const char* name;
        QStringList ids;
        QStringList events;
    };
    // In the second row 768 is 256 for command plus 512 for shift. In the fourth, the first press
    // gives "flags 54" with the modifier held. The second press first adds a key-down with code
    // 65536 and a "flags 54" with nothing held, closing the old press, then opens a new one that
    // the release ends. Ids that were never bound give no events.
    const Case cases[] = {
        {"a chord, with the hot key's own identities",
         {QStringLiteral("chord-40-256")},
         {"down 40 [" + rightCtrl + "]"}},
        {"a chord stored without identities: the generic ones",
         {QStringLiteral("chord-38-768")},
         {QStringLiteral("down 38 [%1,%2]").arg(int(Id::command)).arg(int(Id::shift))}},
        {"a tap",
         {QStringLiteral("tap-Control_R-down"), QStringLiteral("tap-Control_R-up")},
         {"flags 54 [" + rightCtrl + "]", QStringLiteral("flags 54 []")}},
        // sway reports no release after a chord: the next press first ends the old one as a
        // chord, so the matcher cannot take it for a tap.
        {"a press that ended in a chord, then a tap",
         {QStringLiteral("tap-Control_R-down"), QStringLiteral("tap-Control_R-down"),
          QStringLiteral("tap-Control_R-up")},
         {"flags 54 [" + rightCtrl + "]", "down 65536 [" + rightCtrl + "]", QStringLiteral("flags 54 []"),
          "flags 54 [" + rightCtrl + "]", QStringLiteral("flags 54 []")}},
        {"a release without its press", {QStringLiteral("tap-Control_R-up")}, {}},
        {"a binding that is not ours", {QStringLiteral("chord-1-2"), QStringLiteral("tap-Shift_R-down")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        for (const QString& id : c.ids) {
            m_sway.push(bindingEvent(id));
        }
        // The next reply comes after the events: once it is in, they are too.
        m_source.setModifierGestures({{{Id::rightCommand}}});
        test::spin();
        // For a row that expects no events this wait is over at once, so the turns of the loop
        // before and after it are what would let an unwanted event show up.
        EXPECT_TRUE(test::waitUntil([&] { return m_events.size() >= c.events.size(); }));
        test::spin();
        EXPECT_EQ(m_events, c.events);
    }
}

// Losing the socket must turn the source off as well as report it, since the bindings can no
// longer deliver anything.
TEST_F(SwayHotKeyEventSourceTest, ALostSocketStopsTheSourceAndIsReported) {
    m_source.start();
    ASSERT_TRUE(m_source.isEventTapEnabled());
    m_sway.hangUp();
    ASSERT_TRUE(test::waitUntil([&] { return !m_events.isEmpty(); }));
    EXPECT_EQ(m_events, QStringList{QStringLiteral("lost")});
    EXPECT_FALSE(m_source.isEventTapEnabled());
    // sway is there again: re-enabling connects anew.
    EXPECT_TRUE(m_source.reenable());
    EXPECT_TRUE(m_source.isEventTapEnabled());
}

} // namespace
} // namespace quorvane
