/*
 * Checks how a text stream turns pieces that arrive over time into paced pastes, previews, or text
 * kept as unapplied. The fixture builds services whose clock, sleeps and pastes run on one
 * simulated timeline, so expected times are exact milliseconds. A piece goes from append either to
 * the paste operations, which log their calls in fixture fields, or to the preview callback; the
 * assertions then compare those logs with the stream's own state. Time stands still until a test
 * calls runUntil, directly or through play. Tests that loop over cases share the fixture, so they
 * reset the clock and the logs they check.
 */
#include "textio/TextReplacementService.h"

#include "support/TestSupport.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/FakeWindowSystem.h"
#include "textio/RecordingPasteboard.h"
#include "textio/ScriptedKeyPoster.h"

#include <QCoroSignal>
#include <gtest/gtest.h>
#include <map>

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using Outcome = PasteOutcome;

// Simulated time: sleeps wake up only when the test moves the clock past them.
class Timeline {
public:
    // Registers a deadline counted from the simulated now, then suspends on a signal. runUntil
    // fires that signal when the deadline is reached; cancelling the token fires the same one
    // earlier, without any movement of the clock.
    QCoro::Task<void> sleep(milliseconds duration, CancellationToken token) {
        auto wake = std::make_shared<AsyncSignal>();
        m_wakeups.emplace(m_now + duration, wake);
        m_tokens.emplace(wake.get(), token);
        auto stop = token.onCancel(wake.get(), [wake] { wake->fire(); });
        auto wakeUp = qCoro(wake.get(), &AsyncSignal::fired);
        co_await std::move(wakeUp);
        // Both ways of waking look the same to the await, so the token decides here whether the
        // sleep ended normally or leaves as an exception that unwinds its caller.
        token.throwIfCancelled();
    }

    // Moves from deadline to deadline instead of jumping, so code woken at 300 ms reads 300 as the
    // current time even when the test asked for 900. A wakeup due exactly at the given time still
    // fires.
    void runUntil(milliseconds time) {
        for (;;) {
            // Coroutines woken in the previous round run here and may register new sleeps, which
            // must be in the map before the earliest deadline is chosen.
            test::spin();
            auto next = m_wakeups.begin();
            // A cancelled sleep was already woken by its token. Left in the map, it would stop the
            // clock at a deadline nobody waits for.
            while (next != m_wakeups.end() && m_tokens[next->second.get()].isCancelled()) {
                next = m_wakeups.erase(next);
            }
            if (next == m_wakeups.end() || next->first > time) {
                break;
            }
            m_now = next->first;
            // The copy keeps the signal alive once its entry is erased, and the entry goes before
            // the signal fires so that this deadline is not picked again.
            auto wake = next->second;
            m_wakeups.erase(next);
            wake->fire();
        }
        // Time without wakeups passes too. Taking the maximum keeps the clock from running
        // backwards when the requested time is already past.
        m_now = std::max(m_now, time);
        test::spin();
    }

    milliseconds now() const { return m_now; }

private:
    milliseconds m_now{0};
    // Ordered by absolute deadline. Several sleeps may end in the same millisecond, and those fire
    // in the order they were added.
    std::multimap<milliseconds, std::shared_ptr<AsyncSignal>> m_wakeups;
    // Keyed by the signal's address, so that runUntil can tell from an entry in m_wakeups whether
    // its sleep was cancelled.
    std::map<AsyncSignal*, CancellationToken> m_tokens;
};

// One call of a paste operation. The time is when the paste started, not when it ended, and the
// flag tells the operation for the first paste from the one for later pastes.
struct Paste {
    milliseconds at;
    QString text;
    bool first;
    bool operator==(const Paste&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints 0ms first
// "Hel" or 500ms "lo wor" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Paste& paste) {
    return out << paste.at.count() << "ms " << (paste.first ? "first " : "") << '"'
               << paste.text.toStdString() << '"';
}

class TextReplacementStreamTest : public ::testing::Test {
protected:
    // The simulated pastes sleep on an empty token, so cancelling the stream does not cut them
    // short. The lambdas hold the fixture's this pointer, so the service must not outlive the
    // fixture.
    TextReplacementService makeService(milliseconds pasteDuration = milliseconds(300)) {
        return TextReplacementService(
            [this, pasteDuration](QString text) -> QCoro::Task<Outcome> {
                // Logged before the sleep, so the entry carries the start time. A lambda coroutine
                // reads its captures from the closure, not from its own frame, so the closure must
                // still exist when the paste resumes.
                pastes.push_back({timeline.now(), text, true});
                auto pasteTime = timeline.sleep(pasteDuration, CancellationToken());
                co_await std::move(pasteTime);
                // Checked after the sleep, so the failure appears when the paste ends, by default
                // 300 ms after its start, and pieces can arrive in between.
                if (firstPasteFails) {
                    throw std::runtime_error("target gone");
                }
                co_return firstOutcome;
            },
            [this, pasteDuration](QString text) -> QCoro::Task<void> {
                pastes.push_back({timeline.now(), text, false});
                auto pasteTime = timeline.sleep(pasteDuration, CancellationToken());
                co_await std::move(pasteTime);
                // The size includes the first paste, so the numbers are 1-based over the whole
                // run: 2 makes the first of the later pastes fail. Reading it after the sleep
                // relies on pastes not overlapping.
                if (failingLaterPastes.count(static_cast<int>(pastes.size()))) {
                    throw std::runtime_error("paste failed");
                }
            },
            milliseconds(500), [this] { return std::chrono::steady_clock::time_point(timeline.now()); },
            [this](milliseconds duration, CancellationToken token) {
                return timeline.sleep(duration, token);
            });
    }

    // Pastes as the clipboard transaction offers them: they take the stream's cancellation, and
    // name the window they are meant for.
    TextReplacementService makeTargetedService(milliseconds pasteDuration = milliseconds(300)) {
        TextReplacementService::Operations operations;
        operations.paste = [this, pasteDuration](QString text, std::optional<std::uint64_t> window,
                                                 CancellationToken token) -> QCoro::Task<Outcome> {
            pastes.push_back({timeline.now(), text, true});
            firstPasteWindows.push_back(window);
            // With the stream's token in the sleep, cancelling ends this paste by an exception
            // instead of at its deadline.
            auto pasteTime = timeline.sleep(pasteDuration, token);
            co_await std::move(pasteTime);
            co_return firstOutcome;
        };
        operations.append = [this, pasteDuration](QString text, std::optional<std::uint64_t> window,
                                                  CancellationToken token) -> QCoro::Task<void> {
            pastes.push_back({timeline.now(), text, false});
            laterPasteWindows.push_back(window);
            auto pasteTime = timeline.sleep(pasteDuration, token);
            co_await std::move(pasteTime);
        };
        // Reads the field anew at each call, so a test can switch windows in the middle of a
        // stream by assigning frontWindow.
        operations.focusedWindow = [this] { return frontWindow; };
        return TextReplacementService(
            std::move(operations), milliseconds(500),
            [this] { return std::chrono::steady_clock::time_point(timeline.now()); },
            [this](milliseconds duration, CancellationToken token) {
                return timeline.sleep(duration, token);
            });
    }

    std::shared_ptr<TextReplacementStream>
    makeStream(const TextReplacementService& service,
               std::optional<std::uint64_t> targetWindow = std::nullopt) {
        // Previews are logged in order, while errors are only counted. Without a target window the
        // stream adopts the one in front at its first paste.
        return service.makeStream([this](const QString& text) { previews.push_back(text); },
                                  [this](std::exception_ptr) { ++failures; }, targetWindow);
    }

    // Appends each piece at its time, then lets everything finish.
    void play(TextReplacementStream& stream, std::vector<std::pair<int, QString>> pieces) {
        // The times must not decrease, because the clock does not go back. Running the clock first
        // means that work due at the same millisecond happens before the piece arrives.
        for (const auto& [at, piece] : pieces) {
            timeline.runUntil(milliseconds(at));
            stream.append(piece);
        }
        // Far beyond the last piece, which comes at 2000 ms at the latest, so pastes and pauses
        // still outstanding can run out.
        timeline.runUntil(milliseconds(60'000));
    }

    Timeline timeline;
    std::vector<Paste> pastes;
    QStringList previews;
    int failures = 0;
    Outcome firstOutcome = Outcome::consumed;
    bool firstPasteFails = false;
    std::set<int> failingLaterPastes;
    // An empty value means that no window is in front.
    std::optional<std::uint64_t> frontWindow = 0x400001;
    std::vector<std::optional<std::uint64_t>> firstPasteWindows;
    std::vector<std::optional<std::uint64_t>> laterPasteWindows;
};

TEST_F(TextReplacementStreamTest, PastesArePacedAndCarryEverythingThatArrived) {
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    // "Hel" is being pasted from 0 to 300. The next two pieces wait for 500 and go out together
    // until 800. "ld" arrives at 900 and still waits for 1000, because the spacing is measured
    // from start to start.
    play(*stream, {{0, QStringLiteral("Hel")},
                   {100, QStringLiteral("lo")},
                   {250, QStringLiteral(" wor")},
                   {900, QStringLiteral("ld")}});
    EXPECT_EQ(pastes, (std::vector<Paste>{{milliseconds(0), QStringLiteral("Hel"), true},
                                          {milliseconds(500), QStringLiteral("lo wor"), false},
                                          {milliseconds(1000), QStringLiteral("ld"), false}}));
    EXPECT_EQ(stream->outcome(), Outcome::consumed);
    EXPECT_EQ(stream->text(), QStringLiteral("Hello world"));
    EXPECT_FALSE(stream->isPasting());
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_EQ(failures, 0);
}

TEST_F(TextReplacementStreamTest, ASlowPasteIsFollowedAtOnce) {
    const TextReplacementService service = makeService(milliseconds(700));
    auto stream = makeStream(service);
    // The first paste lasts until 700, past the 500 ms spacing, so no pause is left and the two
    // waiting pieces follow at once as one paste.
    play(*stream, {{0, QStringLiteral("a")}, {10, QStringLiteral("b")}, {20, QStringLiteral("c")}});
    EXPECT_EQ(pastes, (std::vector<Paste>{{milliseconds(0), QStringLiteral("a"), true},
                                          {milliseconds(700), QStringLiteral("bc"), false}}));
}

TEST_F(TextReplacementStreamTest, BlankTextNeverStartsThePasting) {
    const TextReplacementService service = makeService();
    auto blank = makeStream(service);
    // Blank pieces are kept in the text but leave the outcome unset, since no paste was tried. The
    // null string adds nothing.
    play(*blank, {{0, QStringLiteral("\n")}, {50, QStringLiteral("  ")}, {60, QString()}});
    EXPECT_TRUE(pastes.empty());
    EXPECT_FALSE(blank->outcome().has_value());
    EXPECT_EQ(blank->text(), QStringLiteral("\n  "));

    // The second stream on a clock of its own: after the first run the old one stands at its end,
    // so every piece would arrive at once and nothing would show that the blank lead waited.
    timeline = Timeline();
    auto leading = makeStream(service);
    // The blank lead is held back until visible text arrives at 50, and one paste then carries
    // both.
    play(*leading, {{0, QStringLiteral("\n\n")}, {50, QStringLiteral("Dear")}});
    EXPECT_EQ(pastes, (std::vector<Paste>{{milliseconds(50), QStringLiteral("\n\nDear"), true}}));
}

TEST_F(TextReplacementStreamTest, NotConsumedShowsEveryPieceInsteadOfPasting) {
    firstOutcome = Outcome::notConsumed;
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    // The paste of "one" ends at 300 without being consumed. By then " two" has arrived, so the
    // first preview already holds both pieces; each preview carries the whole text so far.
    play(*stream,
         {{0, QStringLiteral("one")}, {100, QStringLiteral(" two")}, {1000, QStringLiteral(" three")}});
    EXPECT_EQ(pastes.size(), 1u);
    EXPECT_EQ(stream->outcome(), Outcome::notConsumed);
    EXPECT_EQ(previews, (QStringList{QStringLiteral("one two"), QStringLiteral("one two three")}));
    EXPECT_TRUE(stream->pending().isEmpty());
}

TEST_F(TextReplacementStreamTest, AFailedFirstPasteHandsTheTextToThePreview) {
    firstPasteFails = true;
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    // An exception at 300 leads to the same previews as a reported notConsumed, but also counts as
    // one failure.
    play(*stream,
         {{0, QStringLiteral("one")}, {100, QStringLiteral(" two")}, {900, QStringLiteral(" three")}});
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(stream->outcome(), Outcome::notConsumed);
    EXPECT_EQ(previews, (QStringList{QStringLiteral("one two"), QStringLiteral("one two three")}));
    EXPECT_EQ(pastes.size(), 1u);
}

TEST_F(TextReplacementStreamTest, AFailedLaterPasteEndsThePastingAndKeepsTheRestAsUnapplied) {
    failingLaterPastes = {2};
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    // "A" is pasted from 0 to 300, "B" starts at 500 and fails at 800. "C" and "D" arrive later
    // and are collected behind "B" in order.
    play(*stream, {{0, QStringLiteral("A")},
                   {100, QStringLiteral("B")},
                   {900, QStringLiteral("C")},
                   {2000, QStringLiteral("D")}});
    EXPECT_EQ(failures, 1);
    // The first paste did reach the target, so a later failure does not change the outcome.
    EXPECT_EQ(stream->outcome(), Outcome::consumed);
    // Nothing after the gap: the target holds exactly the start, the rest follows it.
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[1].text, QStringLiteral("B"));
    EXPECT_EQ(stream->unappliedText(), QStringLiteral("BCD"));
    EXPECT_FALSE(stream->hasLeftTarget());
    EXPECT_TRUE(previews.isEmpty());
}

TEST_F(TextReplacementStreamTest, CancelStopsEverythingQuietly) {
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    timeline.runUntil(milliseconds(0));
    stream->append(QStringLiteral("first"));
    // At 400 the first paste is over and the next is not due until 500, so the cancel meets a
    // stream that is pausing with text pending.
    timeline.runUntil(milliseconds(400));
    stream->append(QStringLiteral(" second"));
    stream->cancel();
    // A piece after the cancel is dropped even from text(), and the second cancel changes nothing.
    stream->append(QStringLiteral(" third"));
    stream->cancel();
    timeline.runUntil(milliseconds(5000));
    EXPECT_EQ(pastes.size(), 1u);
    EXPECT_EQ(stream->text(), QStringLiteral("first second"));
    EXPECT_TRUE(stream->pending().isEmpty());
    EXPECT_FALSE(stream->isPasting());
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_EQ(failures, 0);
}

TEST_F(TextReplacementStreamTest, LaterPastesGoOnlyToTheFirstPastesWindowWhileItIsInFront) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> windowAfterFirstPaste;
        std::vector<Paste> pastes;
        QString unapplied;
        int failures;
    };
    const Case cases[] = {
        {"the user stays",
         0x400001,
         {{milliseconds(0), QStringLiteral("Hel"), true},
          {milliseconds(500), QStringLiteral("lo wor"), false},
          {milliseconds(1000), QStringLiteral("ld"), false}},
         QString(),
         0},
        {"the user goes to a chat window",
         0x600007,
         {{milliseconds(0), QStringLiteral("Hel"), true}},
         QStringLiteral("lo world"),
         1},
        {"no window is in front",
         std::nullopt,
         {{milliseconds(0), QStringLiteral("Hel"), true}},
         QStringLiteral("lo world"),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The piece times count from zero, so each case needs a fresh clock.
        timeline = Timeline();
        pastes.clear();
        firstPasteWindows.clear();
        laterPasteWindows.clear();
        failures = 0;
        frontWindow = 0x400001;
        const TextReplacementService service = makeTargetedService();
        auto stream = makeStream(service);
        timeline.runUntil(milliseconds(0));
        stream->append(QStringLiteral("Hel"));
        // Lets the first paste start and fix its window before the front window changes. That
        // paste runs until 300, so the switch falls in the middle of it, yet it still counts as
        // consumed.
        timeline.runUntil(milliseconds(100));
        frontWindow = c.windowAfterFirstPaste;
        play(*stream,
             {{100, QStringLiteral("lo")}, {250, QStringLiteral(" wor")}, {900, QStringLiteral("ld")}});
        EXPECT_EQ(pastes, c.pastes);
        // After a switch, the three later pieces add up to "lo world" here, while text() still
        // holds everything that arrived.
        EXPECT_EQ(stream->unappliedText(), c.unapplied);
        EXPECT_EQ(stream->text(), QStringLiteral("Hello world"));
        EXPECT_EQ(stream->outcome(), Outcome::consumed);
        EXPECT_EQ(failures, c.failures);
        // Having no window in front counts as having left the target, just like another window.
        EXPECT_EQ(stream->hasLeftTarget(), !c.unapplied.isEmpty());
        // With no window named, the first paste goes to the one in front; every later paste
        // names it too, and the paste checks it once more.
        EXPECT_EQ(firstPasteWindows, std::vector<std::optional<std::uint64_t>>{0x400001});
        // This list is empty in the cases where no later paste starts; the comparison of pastes
        // above covers how many there were.
        for (const auto& window : laterPasteWindows) {
            EXPECT_EQ(window, std::optional<std::uint64_t>(0x400001));
        }
    }
}

TEST_F(TextReplacementStreamTest, ANamedWindowTakesTheFirstPasteOnlyWhileItIsInFront) {
    constexpr std::uint64_t target = 0x400001;
    constexpr std::uint64_t chat = 0x600007;
    struct Case {
        const char* name;
        // The window in front at the first piece, and from the second piece on.
        std::optional<std::uint64_t> atFirstPiece;
        std::optional<std::uint64_t> later;
        QStringList pasted;
        QStringList previews;
        QString unapplied;
        std::optional<Outcome> outcome;
    };
    const Case cases[] = {
        {"the user stays", target, target, {"Hel", "lo wor", "ld"}, {}, QString(), Outcome::consumed},
        {"the user turned to a chat before the first piece",
         chat,
         chat,
         {},
         {"Hel", "Hello", "Hello wor", "Hello world"},
         QString(),
         Outcome::notConsumed},
        // The stream never pastes of its own accord into a window the user came back to.
        {"the user came back after the first piece",
         chat,
         target,
         {},
         {"Hel", "Hello", "Hello wor", "Hello world"},
         QString(),
         Outcome::notConsumed},
        {"no window is in front at the first piece",
         std::nullopt,
         target,
         {},
         {"Hel", "Hello", "Hello wor", "Hello world"},
         QString(),
         Outcome::notConsumed},
        {"the user turned to a chat after the first paste",
         target,
         chat,
         {"Hel"},
         {},
         QStringLiteral("lo world"),
         Outcome::consumed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline = Timeline();
        pastes.clear();
        previews.clear();
        firstPasteWindows.clear();
        laterPasteWindows.clear();
        failures = 0;
        frontWindow = c.atFirstPiece;
        const TextReplacementService service = makeTargetedService();
        auto stream = makeStream(service, target);
        timeline.runUntil(milliseconds(0));
        stream->append(QStringLiteral("Hel"));
        // If the target was in front, the first paste is now under way and the change below
        // affects later pastes. If not, the stream has already settled on the preview.
        timeline.runUntil(milliseconds(100));
        frontWindow = c.later;
        play(*stream,
             {{100, QStringLiteral("lo")}, {250, QStringLiteral(" wor")}, {900, QStringLiteral("ld")}});
        QStringList pasted;
        for (const Paste& paste : pastes) {
            pasted << paste.text;
        }
        EXPECT_EQ(pasted, c.pasted);
        // With the wrong window in front at the first piece there is no paste to wait for, so each
        // of the four pieces yields its own preview instead of being merged.
        EXPECT_EQ(previews, c.previews);
        EXPECT_EQ(stream->outcome(), c.outcome);
        // Empty on the preview path, where the preview has the whole text. After a consumed first
        // paste, what the target lacks ends up here instead.
        EXPECT_EQ(stream->unappliedText(), c.unapplied);
        EXPECT_EQ(stream->text(), QStringLiteral("Hello world"));
        // Both moments have to match: coming back later does not undo a first piece that met
        // another window.
        const bool stays = c.atFirstPiece == target && c.later == target;
        EXPECT_EQ(stream->hasLeftTarget(), !stays);
        EXPECT_EQ(failures, stays ? 0 : 1);
        // Every paste names the window the selection was read from, and no other.
        for (const auto& windows : {firstPasteWindows, laterPasteWindows}) {
            for (const auto& window : windows) {
                EXPECT_EQ(window, std::optional<std::uint64_t>(target));
            }
        }
    }
}

TEST_F(TextReplacementStreamTest, CancelEndsAPasteThatHangs) {
    // An hour-long paste is still running at 100 ms. The test needs the targeted service, whose
    // pastes sleep on the stream's token.
    const TextReplacementService service = makeTargetedService(milliseconds(3'600'000));
    auto stream = makeStream(service);
    stream->append(QStringLiteral("first"));
    timeline.runUntil(milliseconds(100));
    ASSERT_TRUE(stream->isPasting());
    stream->cancel();
    // The clock stays at 100 ms; spinning just lets the cancelled paste unwind.
    test::spin();
    EXPECT_FALSE(stream->isPasting());
    EXPECT_EQ(pastes.size(), 1u);
    // Cancellation ends the paste with an exception, but it is not reported as a failure.
    EXPECT_EQ(failures, 0);
}

TEST_F(TextReplacementStreamTest, FinishWaitsForTheLastPaste) {
    const TextReplacementService service = makeService();
    auto stream = makeStream(service);
    stream->append(QStringLiteral("x"));
    bool finished = false;
    // The closure is a temporary that is gone after this statement, so it captures nothing. The
    // stream and the flag pointer are parameters, which live in the coroutine frame, and the
    // shared pointer keeps the stream alive while it waits.
    auto waiter = [](std::shared_ptr<TextReplacementStream> s, bool* done) -> QCoro::Task<void> {
        auto finishing = s->finish();
        co_await std::move(finishing);
        *done = true;
    }(stream, &finished);
    timeline.runUntil(milliseconds(100));
    EXPECT_FALSE(finished);
    // The paste ends at 300, so finish returns before the 500 ms spacing has run out: it waits for
    // the paste, not for the pause after it.
    timeline.runUntil(milliseconds(400));
    EXPECT_TRUE(finished);
}

// The stream over the clipboard transaction the program pastes with, the target played by
// which of its pastes it asks the clipboard for, its window named as the panel names it.
TEST_F(TextReplacementStreamTest, TextTheTargetDidNotTakeIsUnappliedAndEndsThePasting) {
    constexpr std::int64_t targetPid = 4242;
    constexpr std::uint64_t targetWindow = 0x400001;
    struct Case {
        const char* name;
        // 1-based numbers of the pastes the target asks for.
        std::set<int> taken;
        QStringList pasted;
        QString unapplied;
        int failures;
        Outcome outcome = Outcome::consumed;
        // The user turns to another window while the first paste reads the user's clipboard.
        bool turnsAwayDuringFirstPaste = false;
    };
    const Case cases[] = {
        {"every paste taken",
         {1, 2, 3},
         {QStringLiteral("Hel"), QStringLiteral("lo wor"), QStringLiteral("ld")},
         QString(),
         0},
        {"the target hangs after the first paste",
         {1},
         {QStringLiteral("Hel"), QStringLiteral("lo wor")},
         QStringLiteral("lo world"),
         1},
        {"the target misses the last paste",
         {1, 2},
         {QStringLiteral("Hel"), QStringLiteral("lo wor"), QStringLiteral("ld")},
         QStringLiteral("ld"),
         1},
        {"the user turns away as the first paste starts",
         {1, 2, 3},
         {},
         QString(),
         1,
         Outcome::notConsumed,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline = Timeline();
        failures = 0;
        // The fakes are declared before the service and the stream, whose operations refer to
        // them, so they are destroyed after them.
        test::RecordingPasteboard board;
        test::ScriptedKeyPoster poster;
        test::FakeWindowSystem windows;
        ClipboardTransactionService clipboard{board, poster, windows};
        board.ownPid = clipboard.ownProcessIdentifier;
        // Stands for what the user had on the clipboard, compared again at the end of the case.
        board.externalWrite({test::item({{"UTF8_STRING", "user text"}})}, 555);
        windows.bringToFront(targetPid, QStringLiteral("Mousepad"));
        windows.frontmost->windowID = targetWindow;
        // The transaction's waits must run on the same clock as the stream's, or runUntil would
        // not reach them.
        clipboard.sleep = [this](milliseconds duration, CancellationToken token) {
            return timeline.sleep(duration, token);
        };
        if (c.turnsAwayDuringFirstPaste) {
            board.onReadItems = [&] { windows.frontmost->windowID = 0x600007; };
        }
        QStringList pasted;
        // Plays the target when the paste chord goes out: the latest clipboard write is the text
        // on offer, and a request takes it. The size after adding is the paste's number, so with
        // taken {1} "lo wor" is offered but not requested.
        poster.onPost = [&](const KeyChord&) {
            pasted << board.writes.back().lazyText;
            if (c.taken.count(static_cast<int>(pasted.size()))) {
                board.request(targetPid);
            }
        };
        TextReplacementService::Operations operations;
        // The first paste may decline and report an outcome, whereas later ones can only succeed
        // or throw. The two clipboard calls take window and token in opposite order.
        operations.paste = [&](QString text, std::optional<std::uint64_t> window, CancellationToken token) {
            return clipboard.pasteIfFocusAllows(std::move(text), std::move(token), window);
        };
        operations.append = [&](QString text, std::optional<std::uint64_t> window, CancellationToken token) {
            return clipboard.paste(std::move(text), window, std::move(token));
        };
        operations.focusedWindow = [&] { return windows.frontmost->windowID; };
        const TextReplacementService service(
            std::move(operations), milliseconds(500),
            [this] { return std::chrono::steady_clock::time_point(timeline.now()); },
            [this](milliseconds duration, CancellationToken token) {
                return timeline.sleep(duration, token);
            });
        auto stream = makeStream(service, targetWindow);
        play(*stream, {{0, QStringLiteral("Hel")},
                       {100, QStringLiteral("lo")},
                       {250, QStringLiteral(" wor")},
                       {1200, QStringLiteral("ld")}});
        EXPECT_EQ(pasted, c.pasted);
        EXPECT_EQ(poster.posted.size(), static_cast<std::size_t>(pasted.size())) << "a chord went out alone";
        EXPECT_EQ(stream->text(), QStringLiteral("Hello world"));
        EXPECT_EQ(stream->outcome(), c.outcome);
        // A target that does not ask for the text still has its window in front, so a missed paste
        // is a failure but not a departure.
        EXPECT_EQ(stream->hasLeftTarget(), c.turnsAwayDuringFirstPaste);
        // A missed paste counts as unapplied together with what follows: missing the second gives
        // "lo wor" plus "ld", missing the third gives just "ld".
        EXPECT_EQ(stream->unappliedText(), c.unapplied);
        EXPECT_EQ(failures, c.failures);
        EXPECT_FALSE(stream->isPasting());
        EXPECT_FALSE(clipboard.isTransactionInProgress());
        // The user's content is back in each case, including a paste the target ignored and one
        // given up before its chord.
        EXPECT_EQ(board.items, std::vector<PasteboardItem>{test::item({{"UTF8_STRING", "user text"}})});
    }
}

} // namespace
} // namespace quorvane
