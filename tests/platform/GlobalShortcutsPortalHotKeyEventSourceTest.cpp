// The portal hot-key source: the trigger spellings as tables, then the D-Bus road against a
// stand-in portal on a private bus of its own (a dbus-daemon the test starts), with a scripted
// fallback source standing for GNOME's keybindings.
#include "FakeShortcutsPortal.h"

#include "hotkeys/GlobalHotKeyService.h"
#include "platform/linux/GlobalShortcutsPortalHotKeyEventSource.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/linux/PortalShortcutTriggers.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using Match = PortalShortcutTriggers::TriggerMatch;
using test::FakeShortcutsPortal;

constexpr std::uint32_t keyK = 40;
constexpr std::uint32_t keyJ = 38;
constexpr std::uint32_t keySpace = 49;
constexpr std::uint32_t keyEscape = 53;

// Chords are required unless a test says otherwise, and a required chord that cannot be had is
// reported as taken. Empty identities leave the side open; the source then reports generic
// modifiers, [6,9] for command with shift, where a chord asking for rightCommand gives [8].
HotKeyChord chord(std::uint32_t key, std::uint32_t modifiers, std::vector<Id> identities = {},
                  bool required = true) {
    // The struct takes required before the identities, the reverse of this helper's parameters, so
    // the order here matters.
    return HotKeyChord{key, modifiers, required, std::move(identities)};
}

// A trigger is looked up from the chord alone, without a bus. No trigger (nullopt) means the chord
// cannot be offered to the portal at all, which the source later reports as taken without waiting
// for an answer.
TEST(PortalShortcutTriggersTest, PreferredTriggers) {
    struct Case {
        const char* name;
        HotKeyChord chord;
        std::optional<QString> trigger;
    };
    // The roles map command to CTRL, option to ALT, shift to SHIFT and control to LOGO, and they
    // are written in that order whatever the order of the flags. The third row sets all four and
    // so expects CTRL+ALT+SHIFT+LOGO+space. A modifier or key that has no spelling makes the whole
    // trigger fail rather than being dropped from it.
    const std::vector<Case> cases = {
        {"command is CTRL", chord(keyK, StoredModifier::command), QStringLiteral("CTRL+k")},
        {"sides are dropped", chord(keyK, StoredModifier::command, {Id::rightCommand}),
         QStringLiteral("CTRL+k")},
        {"every role, in the format's order",
         chord(keySpace, StoredModifier::command | StoredModifier::option | StoredModifier::shift |
                             StoredModifier::control),
         QStringLiteral("CTRL+ALT+SHIFT+LOGO+space")},
        {"control is LOGO", chord(keyJ, StoredModifier::control), QStringLiteral("LOGO+j")},
        {"a plain key", chord(keyEscape, 0), QStringLiteral("Escape")},
        {"the function key has no name", chord(keyK, StoredModifier::function), std::nullopt},
        {"a key without a keysym", chord(0x10001, StoredModifier::command), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortalShortcutTriggers::preferredTrigger(c.chord), c.trigger);
    }
    // The id has to ignore sides just as the trigger does: Right Ctrl+K and Ctrl+K both ask for
    // CTRL+k, so two ids would bind the same trigger twice. The modifiers must still count, or
    // CTRL+k and CTRL+SHIFT+k would share one id and their activations could not be told apart.
    EXPECT_EQ(PortalShortcutTriggers::shortcutId(chord(keyK, StoredModifier::command, {Id::rightCommand})),
              PortalShortcutTriggers::shortcutId(chord(keyK, StoredModifier::command)));
    EXPECT_NE(
        PortalShortcutTriggers::shortcutId(chord(keyK, StoredModifier::command)),
        PortalShortcutTriggers::shortcutId(chord(keyK, StoredModifier::command | StoredModifier::shift)));
}

// The portal answers with a description meant for people, so the comparison has to accept several
// spellings of one trigger. It has three outcomes, because a text that cannot be parsed does not
// prove that the user chose something else.
TEST(PortalShortcutTriggersTest, DescribedTriggers) {
    const HotKeyChord ctrlShiftK = chord(keyK, StoredModifier::command | StoredModifier::shift);
    struct Case {
        const char* description;
        Match match;
    };
    // Against CTRL+SHIFT+k, the order of modifiers, letter case, spaces and the angle-bracket
    // style make no difference. A missing, extra or different modifier or key gives other, and so
    // does an empty description. Unknown modifier words, a letter outside the known keys and a
    // trailing plus with no key after it give unreadable instead.
    const std::vector<Case> cases = {
        {"CTRL+SHIFT+k", Match::same},
        {"SHIFT+CTRL+k", Match::same},
        {"Ctrl+Shift+K", Match::same},
        {" Shift + Control + k ", Match::same},
        {"<Control><Shift>k", Match::same},
        {"<Primary><Shift>K", Match::same},
        {"CTRL+k", Match::other},
        {"CTRL+SHIFT+j", Match::other},
        {"LOGO+SHIFT+k", Match::other},
        {"CTRL+SHIFT+ALT+k", Match::other},
        {"", Match::other},
        {"Strg+Umschalt+K", Match::unreadable},
        {"Ctrl+Shift+\xc3\x96", Match::unreadable},
        {"Ctrl+", Match::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // One row holds a letter as UTF-8 bytes, so the text is converted with fromUtf8 to reach
        // the parser as one character and not two.
        EXPECT_EQ(PortalShortcutTriggers::describedTrigger(QString::fromUtf8(c.description), ctrlShiftK),
                  c.match);
    }
}

// The events the source hands on, written out ("down 40 [6]", "flags 55 []", "taken changed").
QString describe(const HotKeyEventSourceEvent& event) {
    // An event carries either a keyboard observation or an interruption. The keyboard pointer is
    // null for the second kind, and only then is disabled() dereferenced below. Keyboard types
    // other than keyDown are written as flags, and a missing key code as 0.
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
    return *event.disabled() == HotKeyEventSourceInterruption::connectionLost
               ? QStringLiteral("lost")
               : QStringLiteral("taken changed");
}

class GlobalShortcutsPortalTest : public ::testing::Test {
protected:
    // Builds a fresh bus and a portal that is not yet visible on it; a test decides through
    // servePortal() whether and when it appears. The two table tests that need a new bus for each
    // row also call this by hand, after TearDown().
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.programs = {QStringLiteral("dbus-daemon")});
        m_daemon.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
        // The daemon must stay in the foreground, or QProcess would lose track of it and
        // TearDown() could not kill it. Printing the address to descriptor 1 sends it to the
        // standard output that is read below.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // Being started does not mean the daemon is listening yet. Its address line is complete
        // only once it ends in a newline, so the test waits for a whole line and then trims that
        // newline off.
        ASSERT_TRUE(test::waitUntil([this] { return m_daemon.canReadLine(); }));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Connections are registered in Qt under these names. Two separate ones make the portal
        // and the source distinct peers, as two processes would be.
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("portal-side")));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("client-side")));
        ASSERT_TRUE(m_portalBus->isConnected());
        ASSERT_TRUE(m_clientBus->isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(*m_portalBus);
    }

    // Takes things down in order of dependence: the source, then the portal, then the connections,
    // then the daemon. SetUp() can end early, so the portal may be null and the daemon may not be
    // running.
    void TearDown() override {
        source.reset();
        // The session's Close from the destructor reaches the portal before it goes.
        if (portal) {
            test::spin(std::chrono::milliseconds(50));
        }
        portal.reset();
        m_portalBus.reset();
        m_clientBus.reset();
        // Qt keeps a named connection until it is disconnected, and connecting again under the
        // same name would return the old one, tied to a dead daemon. The handles above are dropped
        // first because a connection stays open while any of them still refers to it.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-side"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client-side"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // The object is registered before the service name, so nobody who sees the name can find it
    // empty. SubPath routes calls on paths below the root to the same object, which is how it can
    // also answer for sessions and requests.
    void servePortal() {
        ASSERT_TRUE(m_portalBus->registerVirtualObject(FakeShortcutsPortal::root, portal.get(),
                                                       QDBusConnection::SubPath));
        ASSERT_TRUE(m_portalBus->registerService(FakeShortcutsPortal::service));
    }

    // The source over the client's connection, with every event it hands on written down.
    void makeSource(int answerTimeoutMs = 10000) {
        // The source takes ownership of the fake, so fallback is a borrowed pointer, good only
        // while that source lives. The fake in turn points at fallbackScript, which is a fixture
        // member for that reason.
        auto fake = std::make_unique<test::FakeHotKeyEventSource>(&fallbackScript);
        fallback = fake.get();
        GlobalShortcutsPortalHotKeyEventSource::Options options;
        // One value serves both waits, for the session and for the binding. Ten seconds keeps a
        // slow machine from causing a handover by accident; tests that want the timeout pass a
        // short one.
        options.sessionAnswerTimeoutMs = answerTimeoutMs;
        options.bindAnswerTimeoutMs = answerTimeoutMs;
        source =
            std::make_unique<GlobalShortcutsPortalHotKeyEventSource>(*m_clientBus, std::move(fake), options);
        source->setOnEvent([this](const HotKeyEventSourceEvent& event) {
            events.append(describe(event));
            return HotKeyEventDisposition::passThrough;
        });
    }

    // What the hot-key service does: hand the chords over, start, and ask again when told.
    void startWith(const std::vector<HotKeyChord>& chords) {
        source->setSuppressedChords(chords);
        source->start();
        ASSERT_TRUE(source->isEventTapEnabled());
        EXPECT_EQ(source->setSuppressedChords(chords), std::vector<HotKeyChord>{});
    }

    // True as soon as the portal has received a binding, which is before the source has read the
    // answer; callers that need the answer spin or wait further. It stays true afterwards, so
    // tests that expect a second binding count the entries instead.
    bool bound() const { return portal->journal.filter(QStringLiteral("BindShortcuts")).size() > 0; }

    std::unique_ptr<FakeShortcutsPortal> portal;
    test::FakeHotKeyEventSource::Script fallbackScript;
    test::FakeHotKeyEventSource* fallback = nullptr;
    std::unique_ptr<GlobalShortcutsPortalHotKeyEventSource> source;
    QStringList events;

private:
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
};

} // namespace

TEST_F(GlobalShortcutsPortalTest, BoundChordsReportPressAndRelease) {
    servePortal();
    makeSource();
    const HotKeyChord main = chord(keyK, StoredModifier::command, {Id::rightCommand});
    const HotKeyChord voice = chord(keySpace, StoredModifier::command | StoredModifier::shift);
    // Not required, so it is neither offered to the portal nor reported as taken.
    const HotKeyChord escape = chord(keyEscape, 0, {}, false);
    startWith({main, voice, escape});
    ASSERT_TRUE(test::waitUntil([&] { return bound(); }));
    test::spin(std::chrono::milliseconds(50));

    const QString mainId = PortalShortcutTriggers::shortcutId(main);
    const QString voiceId = PortalShortcutTriggers::shortcutId(voice);
    // Named first, then one session binding the required chords (Escape is best effort).
    const QStringList expectedJournal = {
        QStringLiteral("Register quorvane"),
        QStringLiteral("CreateSession"),
        QStringLiteral("BindShortcuts %1=CTRL+k (Quorvane) %2=CTRL+SHIFT+space (Quorvane)")
            .arg(mainId, voiceId),
    };
    // Comparing the whole journal checks the order as well: the application names itself before it
    // opens a session, and both chords go into one BindShortcuts call. Right Ctrl is asked for as
    // plain CTRL+k, since the trigger has no side.
    EXPECT_EQ(portal->journal, expectedJournal);
    EXPECT_EQ(source->sessionHandle(), portal->session);
    EXPECT_FALSE(source->handedOver());
    EXPECT_FALSE(fallback->running());
    EXPECT_EQ(source->traits(), (HotKeyEventSourceTraits{false, false, false, false}));
    EXPECT_EQ(events, QStringList{}) << "nothing was found taken";
    EXPECT_EQ(source->setSuppressedChords({main, voice, escape}), std::vector<HotKeyChord>{});

    // The portal signals only an id, pressed or released, and the source has to turn that back
    // into keyboard events from the chord it bound. Two presses and two releases make four events.
    portal->activate(mainId, true);
    portal->activate(mainId, false);
    portal->activate(voiceId, true);
    portal->activate(voiceId, false);
    // Not ours: an id never bound, another session's activation, a release without a press.
    portal->activate(QStringLiteral("hotkey-53-0"), true);
    portal->activate(mainId, true, portal->session + QStringLiteral("x"));
    portal->activate(mainId, false);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 4; }));
    // Four events can be there before the three stray signals are handled, so this pause gives a
    // wrongly accepted one time to arrive and break the exact comparison.
    test::spin(std::chrono::milliseconds(50));
    const QStringList expectedEvents = {
        QStringLiteral("down 40 [8]"),   // the chord's own identities: Right Ctrl
        QStringLiteral("flags 54 []"),   // and its modifiers let go
        QStringLiteral("down 49 [6,9]"), // generic command and shift
        QStringLiteral("flags 55 []"),
    };
    EXPECT_EQ(events, expectedEvents);
}

TEST_F(GlobalShortcutsPortalTest, AChordBoundToAnotherTriggerOrLeftOutIsTaken) {
    const HotKeyChord main = chord(keyK, StoredModifier::command);
    const HotKeyChord voice = chord(keySpace, StoredModifier::command | StoredModifier::shift);
    const HotKeyChord other = chord(keyJ, StoredModifier::option);
    const HotKeyChord function = chord(keyJ, StoredModifier::function);
    const QString mainId = PortalShortcutTriggers::shortcutId(main);
    const QString voiceId = PortalShortcutTriggers::shortcutId(voice);
    const QString otherId = PortalShortcutTriggers::shortcutId(other);
    // The portal's answer covers three outcomes: main gets a different trigger, voice is missing
    // from the answer, and other gets what it asked for, only spelt Alt+J instead of ALT+j.
    portal->givenTriggers[mainId] = QStringLiteral("Ctrl+L");
    portal->leftOut = {voiceId};
    portal->givenTriggers[otherId] = QStringLiteral("Alt+J");
    servePortal();
    makeSource();
    source->setSuppressedChords({main, voice, other, function});
    source->start();
    // The function key has no trigger: taken at once, before the portal answers.
    EXPECT_EQ(source->setSuppressedChords({main, voice, other, function}),
              std::vector<HotKeyChord>{function});
    // The service cannot know that the answer has changed what is taken, so the source tells it
    // once, for both lost chords together. The next call with the same chords then returns the new
    // list, in the order they were given.
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("taken changed")});
    EXPECT_EQ(source->setSuppressedChords({main, voice, other, function}),
              (std::vector<HotKeyChord>{main, voice, function}));
    EXPECT_TRUE(source->isEventTapEnabled()) << "the chords bound as asked still work";

    events.clear();
    // The taken chord is activated first, so if it got through, its event would stand before the
    // one from J. The expected [3] is the generic option modifier.
    portal->activate(mainId, true);
    portal->activate(otherId, true);
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(events, QStringList{QStringLiteral("down 38 [3]")}) << "a taken chord's activation is dropped";

    // In the desktop's settings the user gives the main chord its own trigger back.
    events.clear();
    // The change is sent for both bound ids, with J still on its own trigger. Main leaves the
    // taken list; voice stays in it because it is still absent, and the function chord because it
    // has no trigger at all.
    portal->changeShortcuts({{mainId, {{QStringLiteral("trigger_description"), QStringLiteral("CTRL+k")}}},
                             {otherId, {{QStringLiteral("trigger_description"), QStringLiteral("ALT+j")}}}});
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("taken changed")});
    EXPECT_EQ(source->setSuppressedChords({main, voice, other, function}),
              (std::vector<HotKeyChord>{voice, function}));
    EXPECT_EQ(portal->journal.filter(QStringLiteral("CreateSession")).size(), 1) << "the session stayed";
}

// Each row stops the portal road at a different point, and all must end the same way: the fallback
// runs with the same chords and gestures, and the source does not go back to the portal.
TEST_F(GlobalShortcutsPortalTest, ARefusalHandsOverToTheFallback) {
    // The defaults describe a portal that accepts everything, so a row names only what differs up
    // to its last field. A response of 0 accepts, another number refuses, and nullopt means the
    // portal stays silent.
    struct Case {
        const char* name;
        bool serve = true;
        bool hasRegistry = true;
        bool hasShortcuts = true;
        std::optional<uint> createResponse = 0u;
        std::optional<uint> bindResponse = 0u;
    };
    const std::vector<Case> cases = {
        {"the session refused, as Debian 12's portal answers", true, false, true, 2u},
        {"the binding cancelled in the dialog", true, true, true, 0u, 1u},
        {"no GlobalShortcuts interface", true, true, false},
        {"no portal at all", false},
        {"no answer to the session", true, true, true, std::nullopt},
        {"no answer to the binding", true, true, true, 0u, std::nullopt},
    };
    const HotKeyChord main = chord(keyK, StoredModifier::command, {Id::rightCommand});
    const HotKeyChord voice = chord(keySpace, StoredModifier::command | StoredModifier::shift);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new daemon and portal for each row give an empty journal, so the counts below belong
        // to this row alone. The first pass discards what the framework had just set up.
        TearDown();
        SetUp();
        events.clear();
        portal->hasRegistry = c.hasRegistry;
        portal->hasShortcuts = c.hasShortcuts;
        portal->createResponse = c.createResponse;
        portal->bindResponse = c.bindResponse;
        fallbackScript = {};
        fallbackScript.traits = {false, false, false, false};
        // The fallback reports voice as taken while the portal road has not, so a later {voice}
        // proves that the answer really comes from the fallback.
        fallbackScript.takenByOthers = {voice};
        if (c.serve) {
            servePortal();
        }
        // Short waits, because two of the rows end only when a timeout runs out.
        makeSource(300);
        // Gestures are given before the start, when only the portal road is active, and must still
        // be with the fallback after the handover.
        source->setModifierGestures({HotKeyModifierGesture{{Id::rightControl}}});
        startWith({main, voice});
        ASSERT_TRUE(test::waitUntil([&] { return source->handedOver(); }));

        // The fallback got everything and runs; the service is told to ask again.
        EXPECT_EQ(events, QStringList{QStringLiteral("taken changed")});
        EXPECT_TRUE(fallback->running());
        EXPECT_TRUE(source->isEventTapEnabled());
        EXPECT_EQ(fallback->grabbed, (std::vector<HotKeyChord>{main, voice}));
        EXPECT_EQ(fallback->gestures,
                  std::vector<HotKeyModifierGesture>{HotKeyModifierGesture{{Id::rightControl}}});
        EXPECT_EQ(source->setSuppressedChords({main, voice}), std::vector<HotKeyChord>{voice});
        // A session that was opened is closed; a request left unanswered (a dialog, maybe) too.
        const auto closed = [&] {
            // The space after Close keeps CloseRequest entries out of the first count, since
            // filter() matches any part of a string.
            return std::make_pair(portal->journal.filter(QStringLiteral("Close ")).size(),
                                  portal->journal.filter(QStringLiteral("CloseRequest")).size());
        };
        // A session is closed if creation succeeded and binding did not; a silent binding counts,
        // as nullopt differs from 0. The second half asks whether an answer exists, not what it
        // is, so a response of 0 passes as answered. A cancelled dialog thus gives {1,0}, silence
        // on creation {0,1} and silence on binding {1,1}. The casts make both pairs the same type.
        const auto expectedClosed = std::make_pair(
            qsizetype(c.createResponse == 0u && c.bindResponse != 0u ? 1 : 0),
            qsizetype(c.serve && c.hasShortcuts && !(c.createResponse && c.bindResponse) ? 1 : 0));
        // The result is left unused because the comparison after it fails with the actual counts,
        // which says more than a timeout would.
        test::waitUntil([&] { return closed() == expectedClosed; });
        EXPECT_EQ(closed(), expectedClosed);

        // From here on the fallback's bindings are the hot keys.
        events.clear();
        HotKeyObservedEvent press;
        press.keyCode = keyK;
        press.modifierIdentities = {Id::rightCommand};
        fallback->send(press);
        EXPECT_EQ(events, QStringList{QStringLiteral("down 40 [8]")});
        // Stopping and starting now drives the fallback alone. The number of CreateSession calls
        // must not grow: one where the interface was there to be called, none where it was not.
        source->stop();
        EXPECT_FALSE(fallback->running());
        source->start();
        EXPECT_TRUE(fallback->running());
        EXPECT_EQ(portal->journal.filter(QStringLiteral("CreateSession")).size(),
                  c.hasShortcuts && c.serve ? 1 : 0)
            << "a refusal holds for the life of the source";
    }
}

TEST_F(GlobalShortcutsPortalTest, TheSessionIsClosedAtStopAndWhenTheChordsChange) {
    servePortal();
    makeSource();
    const HotKeyChord main = chord(keyK, StoredModifier::command);
    const HotKeyChord changed = chord(keyJ, StoredModifier::command);
    startWith({main});
    ASSERT_TRUE(test::waitUntil([&] { return bound(); }));
    const QString first = source->sessionHandle();
    ASSERT_FALSE(first.isEmpty());

    // Other chords: the old session is closed, a new one binds them.
    source->setSuppressedChords({changed});
    ASSERT_TRUE(
        test::waitUntil([&] { return portal->journal.filter(QStringLiteral("BindShortcuts")).size() == 2; }));
    const QString second = source->sessionHandle();
    EXPECT_NE(second, first);
    EXPECT_EQ(portal->journal.filter(QStringLiteral("Close ")),
              QStringList{QStringLiteral("Close ") + first});
    // The binding being the last entry shows that the old session was closed before the new one
    // bound its chord, so the two never held triggers side by side.
    EXPECT_TRUE(portal->journal.last().endsWith(QStringLiteral("=CTRL+j (Quorvane)")));

    source->stop();
    EXPECT_FALSE(source->isEventTapEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return portal->journal.last() == QStringLiteral("Close ") + second; }));
    // Stopped, an activation of the old session reaches nobody.
    portal->activate(PortalShortcutTriggers::shortcutId(changed), true, second);
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(events, QStringList{});

    // The portal closing a session by itself is a lost connection; reenable opens another.
    source->start();
    ASSERT_TRUE(
        test::waitUntil([&] { return portal->journal.filter(QStringLiteral("BindShortcuts")).size() == 3; }));
    const QString third = source->sessionHandle();
    // Lets the answer to the third binding reach the source, so the closing hits an established
    // session and not one still being set up.
    test::spin(std::chrono::milliseconds(50));
    portal->closeSession();
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("lost")});
    EXPECT_FALSE(source->isEventTapEnabled());
    EXPECT_TRUE(source->reenable());
    ASSERT_TRUE(
        test::waitUntil([&] { return portal->journal.filter(QStringLiteral("BindShortcuts")).size() == 4; }));
    EXPECT_EQ(portal->journal.filter(QStringLiteral("Close ") + third).size(), 0)
        << "a session the portal closed is not closed again";

    // Destruction closes the session too.
    const QString fourth = source->sessionHandle();
    source.reset();
    // Waiting for the last entry works because the Close is sent during destruction but reaches
    // the portal only when the event loop turns.
    ASSERT_TRUE(test::waitUntil([&] { return portal->journal.last() == QStringLiteral("Close ") + fourth; }));
}

// The hot-key service over the source: the portal's late answers reach its state through the
// service's own refresh.
TEST_F(GlobalShortcutsPortalTest, TheServiceFollowsThePortalsAnswers) {
    struct Case {
        const char* name;
        uint createResponse;
        bool mainBoundElsewhere;
        HotKeyRuntimeState state;
        bool handedOver;
        // What fires when both chords are pressed.
        int mainFires;
        int voiceFires;
    };
    // In the second row the portal gives main another trigger, so the state names that role as
    // taken while voice keeps working. In the third, creation is refused with 2 and the service
    // must end up listening through the fallback.
    const std::vector<Case> cases = {
        {"both bound", 0, false, HotKeyRuntimeState::listening(), false, 1, 1},
        {"main bound to another trigger", 0, true, HotKeyRuntimeState::taken({HotKeyRole::main}), false, 0,
         1},
        // The fallback's stand-in binds everything it is given; only its main chord is pressed.
        {"refused: the fallback's bindings", 2, false, HotKeyRuntimeState::listening(), true, 1, 0},
    };
    const HotKeyConfiguration& voice = HotKeyConfiguration::alternateVoiceInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        portal->createResponse = c.createResponse;
        // The test never sets the main hot key, so this chord has to match the one the service
        // starts with; otherwise the id activated below would not be one it bound.
        const HotKeyChord mainChord = chord(keyK, StoredModifier::command, {Id::rightCommand});
        if (c.mainBoundElsewhere) {
            portal->givenTriggers[PortalShortcutTriggers::shortcutId(mainChord)] = QStringLiteral("CTRL+l");
        }
        fallbackScript = {};
        // The portal appears after the source listens, as one started by its first call does.
        makeSource();
        servePortal();
        auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.portal-hotkeys"));
        // Clears what an earlier row or run stored under this name, so the service begins from its
        // defaults.
        defaults->removePersistentDomain();
        // The service now owns the source and, through it, the fake. It lives until the end of the
        // loop body, so fallback stays usable for this row and the portal is still there when the
        // source is destroyed.
        GlobalHotKeyService service(
            std::move(source), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
        int mainFired = 0;
        int voiceFired = 0;
        service.setOnHotKeyPressed([&] { ++mainFired; });
        service.setOnVoiceInputHotKeyPressed([&] { ++voiceFired; });
        // A chord for dictation: the portal binds no lone modifier.
        ASSERT_TRUE(service.updateVoiceInputConfiguration(voice));
        service.refresh();
        EXPECT_EQ(service.runtimeState.get().kind, HotKeyRuntimeState::Kind::listening)
            << "before any answer";
        // A listening state alone proves nothing, since it already held before any answer. The
        // first wait therefore looks for the binding or the handover itself, and only then is the
        // state compared.
        ASSERT_TRUE(test::waitUntil([&] { return c.handedOver ? fallback->running() : bound(); }));
        ASSERT_TRUE(test::waitUntil([&] { return service.runtimeState.get() == c.state; }));

        const HotKeyChord voiceChord = chord(*voice.keyCode, voice.modifierFlags, voice.modifierIdentities);
        if (c.handedOver) {
            fallback->send(
                HotKeyObservedEvent{HotKeyObservedEvent::EventType::keyDown, keyK, {Id::rightCommand}});
        } else {
            portal->activate(PortalShortcutTriggers::shortcutId(mainChord), true);
            portal->activate(PortalShortcutTriggers::shortcutId(voiceChord), true);
        }
        // Waiting on the sum and then checking each counter catches a mix-up. In the second row
        // the sum is 1, and main is pressed first, so a main chord that wrongly fired would end
        // the wait but fail the check that follows.
        ASSERT_TRUE(test::waitUntil([&] { return mainFired + voiceFired == c.mainFires + c.voiceFires; }));
        test::spin(std::chrono::milliseconds(50));
        EXPECT_EQ(mainFired, c.mainFires);
        EXPECT_EQ(voiceFired, c.voiceFires);
    }
}

} // namespace quorvane
