// The panel's rewrite and translate actions end to end against the local backend: real streamed
// requests, the AI service and the history store, the paced paste stream over the clipboard
// transaction service with a recording clipboard and a scripted key poster playing the target.
// The paste pacing runs on a simulated clock, so no test waits out the 0.5 s between pastes.
#include "ai/AIServiceFixture.h"

#include "backend/APIService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "core/Localization.h"
#include "generation/GenerationActionService.h"
#include "history/GenerationHistoryRecord.h"
#include "localbackend/LocalBackendFixture.h"
#include "panel/FloatingPanelControlling.h"
#include "panel/PracticeRunProvider.h"
#include "panel/RewritePanelViewModel.h"
#include "session/SessionManager.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/FakeWindowSystem.h"
#include "textio/RecordingPasteboard.h"
#include "textio/ScriptedKeyPoster.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using test::LocalBackendFixture;

// The snapshot from selectionIn() and the fake window system both use targetPid and targetWindow,
// so by default the stream finds its own window in front. The user's clipboard belongs to a third
// process, which keeps its content apart from both the program's writes and the target.
constexpr std::int64_t targetPid = 4242;
constexpr std::int64_t userAppPid = 555;
constexpr std::uint64_t targetWindow = 0x3a00007;

// One paste as the target would get it, with the simulated time at which its chord was posted.
struct Paste {
    milliseconds at;
    QString text;
};

// Wires the real services around fakes at the edges. A rewrite goes from the action service
// through the AI service and the network client to the local backend; the answer comes back piece
// by piece into the replacement stream, which pastes through the clipboard service. The paste
// chord ends in poster.onPost, where the text is recorded and the target's read of the clipboard
// is played. Tests steer a run through targetTakesPastes, onPaste, the window in front and the
// backend's failures.
struct ActionFixture : test::AIServiceFixture {
    ActionFixture()
        : client(NetworkClient::Options{.baseURL = [this] { return backend.baseUrl(); },
                                        .readToken = [this](const QString&) { return token; }}),
          api(client), users(client), clipboard(board, poster, windows),
          replacement(
              // The pastes as the program makes them: only into the stream's window.
              TextReplacementService::Operations{
                  [this](QString text, std::optional<std::uint64_t> window, CancellationToken cancel) {
                      return clipboard.pasteIfFocusAllows(text, cancel, window);
                  },
                  [this](QString text, std::optional<std::uint64_t> window, CancellationToken cancel) {
                      return clipboard.paste(text, window, cancel);
                  },
                  [this]() -> std::optional<std::uint64_t> {
                      // With nothing in front there is no window to name, and the stream gets
                      // nullopt instead of an ID.
                      return windows.frontmost ? std::optional<std::uint64_t>(windows.frontmost->windowID)
                                               : std::nullopt;
                  }},
              milliseconds(500), [this] { return TextReplacementService::Clock::time_point(virtualNow); },
              [this](milliseconds duration, CancellationToken cancel) { return pace(duration, cancel); }) {
        // The same value as the token member that readToken hands out; change them together, or
        // the requests carry a token the backend has not been given.
        backend.addToken(QStringLiteral("t0k3n"));
        // The count goes up after the fetch has returned, so a fetch that throws is not counted as
        // a refresh.
        auto deps = AIService::Dependencies::makeFor(api, [this]() -> QCoro::Task<void> {
            co_await users.fetchUserStatus();
            ++refreshes;
        });
        // These pointers lead to members of the base fixture. They stay valid for the service's
        // whole life because a derived object's members are destroyed before those of its base.
        deps.settings = &settings;
        deps.historyStore = &history;
        deps.analytics = &analytics;
        deps.clock = &clock;
        deps.uploadEncoder = std::make_shared<const AacEncoderModuleLoader>();
        service = std::make_unique<AIService>(std::move(deps));
        actions = std::make_unique<GenerationActionService>(
            *service, replacement, settings, analytics,
            [this](std::function<void()> handler) {
                // Stands in for the session's deletion notice. The handler is kept under a fresh
                // number, and the returned Subscription removes it again, so an empty map means
                // that no action is listening any more.
                const int id = ++nextNoticeID;
                deletionNotices[id] = std::move(handler);
                return Subscription([this, id] { deletionNotices.erase(id); });
            },
            clock);

        board.ownPid = clipboard.ownProcessIdentifier;
        // The user's content is on the clipboard before any action runs. The tests compare the
        // board with these items afterwards to see that the clipboard was restored.
        board.externalWrite({userItems}, userAppPid);
        windows.bringToFront(targetPid, QStringLiteral("Mousepad"));
        // bringToFront() has to come first: it fills the optional that this line reaches into.
        windows.frontmost->windowID = targetWindow;
        // The clipboard service's own waits end at once, so they cost no real time, and they leave
        // virtualNow alone.
        clipboard.sleep = [](milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
        // Runs when a chord is posted. The order matters: the text is recorded first, then the
        // test's hook runs, then the target asks for the clipboard. A hook can therefore cancel,
        // delete the account or break the poster in the middle of a paste, and the count it gets
        // already includes that paste, starting at 1.
        poster.onPost = [this](const KeyChord&) {
            pastes.push_back({virtualNow, board.writes.back().lazyText});
            if (onPaste) {
                onPaste(static_cast<int>(pastes.size()));
            }
            // Without this request nobody reads the offered text, which is how a target that
            // ignores the paste looks to the service.
            if (targetTakesPastes) {
                board.request(targetPid);
            }
        };
    }

    // The stream's wait between pastes: the simulated clock moves on at once.
    QCoro::Task<void> pace(milliseconds duration, CancellationToken cancel) {
        // The duration is noted and the clock moved before the token is checked, so a cancelled
        // wait still leaves its trace and then throws. A first wait of 500 ms takes virtualNow
        // from 0 to 500.
        paceSleeps.push_back(duration);
        virtualNow += duration;
        cancel.throwIfCancelled();
        co_return;
    }

    // The account deletion as the session does it: the generation first, then the notice.
    void deleteAccount(bool sendNotice) {
        // This flag alone must be enough to stop the pasting; the notice is the second, separate
        // signal that a caller may leave out.
        SessionManager::setAccountDeletionCleanupPending(settings.userDefaults(), true);
        if (sendNotice) {
            // The handlers are called from a copy. A handler may end its action's subscription,
            // which erases the entry from deletionNotices, and that would break a loop over the
            // map itself.
            auto handlers = deletionNotices;
            for (auto& [id, handler] : handlers) {
                handler();
            }
        }
    }

    QList<LocalBackendFixture::ReceivedRequest> generateRequests() {
        QList<LocalBackendFixture::ReceivedRequest> matching;
        for (const auto& request : backend.receivedRequests()) {
            // Matching the start of the target leaves out other calls, such as the user status,
            // and still accepts a query string after the path.
            if (request.target.startsWith("/api/generate")) {
                matching.append(request);
            }
        }
        return matching;
    }

    QStringList historyFiles() const {
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed. A
        // folder that does not exist gives the same empty list as an empty one.
        return QDir(historyFolder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::vector<test::RecordingAnalyticsClient::Event> eventsNamed(const QString& name) const {
        std::vector<test::RecordingAnalyticsClient::Event> matching;
        for (const auto& event : events()) {
            if (event.name == name) {
                matching.push_back(event);
            }
        }
        return matching;
    }

    // Joins the pastes in the order they were posted, with nothing between them, so a lost,
    // repeated or swapped piece changes the result.
    QString pastedText() const {
        QString all;
        for (const Paste& paste : pastes) {
            all += paste.text;
        }
        return all;
    }

    // Members are built in this order, whatever the constructor's list says. The client precedes
    // the two services that use it, the board, poster and windows precede the clipboard service,
    // and the clipboard, the virtual clock and the sleep list stand before the replacement service
    // whose callbacks reach them. Moving a member can hand out a reference to something not yet
    // built.
    LocalBackendFixture backend;
    std::optional<QString> token = QStringLiteral("t0k3n");
    NetworkClient client;
    APIService api;
    UserService users;
    test::RecordingPasteboard board;
    test::ScriptedKeyPoster poster;
    test::FakeWindowSystem windows;
    ClipboardTransactionService clipboard;
    milliseconds virtualNow{0};
    std::vector<milliseconds> paceSleeps;
    TextReplacementService replacement;
    std::unique_ptr<GenerationActionService> actions;
    std::map<int, std::function<void()>> deletionNotices;
    int nextNoticeID = 0;

    // The constructor's body reads this, not the initializer list, so it may stand below the
    // services.
    const PasteboardItem userItems = test::item({{"UTF8_STRING", "the user's own clipboard"}});
    bool targetTakesPastes = true;
    std::function<void(int)> onPaste;
    std::vector<Paste> pastes;
    // Not filled by the fixture: tests append to it in the preview callback they pass to the
    // action.
    QStringList previews;
};

// A selection in the middle of a longer text, as the accessibility interface reports it.
FocusedElementSnapshot selectionIn(const QString& before, const QString& selected, const QString& after) {
    FocusedElementSnapshot snapshot;
    snapshot.appBundleIdentifier = QStringLiteral("Mousepad");
    snapshot.fullText = before + selected + after;
    // The range counts from the start of fullText: with "Hi all,\n" before it, the selection
    // starts at 8. Position and length must fit selectedText exactly for the surrounding text to
    // be sent as context.
    snapshot.selectedRange = TextRange{before.size(), selected.size()};
    snapshot.selectedText = selected;
    snapshot.targetProcessIdentifier = targetPid;
    snapshot.targetWindowIdentifier = targetWindow;
    return snapshot;
}

// It has no space at either end, so trimming leaves it unchanged, and it is long enough for the
// answer to arrive in several pieces.
const QString sentence = QStringLiteral("please send the quarterly report to the whole team before friday");

// The local backend's answer to a rewrite with a default RewriteConfig, word for word. A change to
// those defaults or to the backend's wording has to be made here as well.
QString rewritten(const QString& text) {
    return QStringLiteral("Rewritten [length 2, depth 2, tone 2, emotion 2, emoji 0, structured 1]: ") + text;
}

TEST(GenerationActionBackend, RewriteAndTranslationStreamIntoPacedPastesInOrder) {
    const TranslateTarget target = TranslateTarget::all().at(1);
    struct Case {
        const char* name;
        std::optional<TranslateTarget> target;
        QString expected;
        QString kind;
    };
    // A missing target selects rewrite() below, and a present one translate(); the kind is what
    // both the request and the history record must carry.
    const Case cases[] = {
        {"rewrite", std::nullopt, rewritten(sentence), QStringLiteral("rewrite")},
        {"translation", target, QStringLiteral("Translated to %1: %2").arg(target.code, sentence),
         QStringLiteral("translate")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts with no pastes, events or records, so the exact
        // counts below belong to one run.
        ActionFixture f;
        ASSERT_TRUE(f.backend.isRunning()) << f.backend.startError().toStdString();
        const auto snapshot = selectionIn(QStringLiteral("Hi all,\n"), sentence, QStringLiteral("\nThanks"));
        auto onPreview = [&](const UnappliedAnswer& answer) { f.previews.append(answer.rest); };
        std::optional<UnappliedAnswer> result;
        if (c.target) {
            result =
                test::run(f.actions->translate(snapshot, *c.target, RewriteConfig{}, false, onPreview, {}));
        } else {
            result = test::run(f.actions->rewrite(snapshot, RewriteConfig{}, false, onPreview, {}));
        }
        // No unapplied answer means that the whole text was delivered, and then no preview may
        // have been offered either.
        EXPECT_EQ(result, std::nullopt);
        EXPECT_TRUE(f.previews.isEmpty());

        // Every piece reached the target in order, in several pastes at least 0.5 s apart.
        EXPECT_EQ(f.pastedText(), c.expected);
        // At least three pastes are needed for the spacing check to mean something: with a single
        // paste the loop below would not run at all.
        ASSERT_GT(f.pastes.size(), 2u);
        for (size_t i = 1; i < f.pastes.size(); ++i) {
            EXPECT_GE(f.pastes[i].at - f.pastes[i - 1].at, milliseconds(500)) << "paste " << i;
        }
        for (milliseconds sleep : f.paceSleeps) {
            // The other side of the spacing rule: the stream may wait for what is left of the
            // interval, never longer than the interval itself.
            EXPECT_LE(sleep, milliseconds(500));
        }
        EXPECT_EQ(f.board.items, std::vector<PasteboardItem>{f.userItems});

        // The request carried the trimmed selection and the text around it.
        const auto requests = f.generateRequests();
        // An assertion that stops the test, because the next line takes the first request by
        // index.
        ASSERT_EQ(requests.size(), 1);
        const QJsonObject body = json::parseObject(requests[0].body);
        EXPECT_EQ(body.value(QStringLiteral("text")).toString(), sentence);
        EXPECT_EQ(body.value(QStringLiteral("type")).toString(), c.kind);
        EXPECT_EQ(body.value(QStringLiteral("contextBefore")).toString(), QStringLiteral("Hi all,\n"));
        EXPECT_EQ(body.value(QStringLiteral("contextAfter")).toString(), QStringLiteral("\nThanks"));

        // The record ends succeeded with the whole text.
        const auto records = f.history.records(f.clock.now());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status, GenerationHistoryRecord::Status::succeeded);
        EXPECT_EQ(records[0].result, c.expected);
        EXPECT_EQ(records[0].input, sentence);
        ASSERT_TRUE(records[0].action.has_value());
        EXPECT_EQ(rawValue(records[0].action->kind), c.kind);
        if (c.target) {
            EXPECT_EQ(records[0].action->translateLanguage->code, c.target->code);
            EXPECT_EQ(records[0].action->translateLanguage->id, c.target->code);
        }

        // One replacement event, the success; every event of the run names the panel.
        EXPECT_EQ(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).size(), 1u);
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_failed")).empty());
        EXPECT_EQ(f.eventsNamed(QStringLiteral("generation_succeeded")).size(), 1u);
        // The run was started with practice set to false, so the events name the panel; the
        // practice test below expects a different entry point.
        for (const auto& event : f.events()) {
            SCOPED_TRACE(event.name.toStdString());
            EXPECT_EQ(event.properties.value(QStringLiteral("entryPoint")).toString(),
                      QStringLiteral("mac_panel"));
        }
    }
}

TEST(GenerationActionBackend, ATargetThatDoesNotTakeThePasteGetsTheWholeTextBack) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // The chord is still posted and recorded, but the clipboard is never asked for its content.
    f.targetTakesPastes = false;
    // Surrounding spaces: the request gets the trimmed text and, as it no longer matches the
    // range, no context.
    const QString selected = QStringLiteral("  ") + sentence + QStringLiteral(" ");
    const auto result = test::run(
        f.actions->rewrite(selectionIn(QStringLiteral("Hi,"), selected, QString()), RewriteConfig{}, false,
                           [&](const UnappliedAnswer& answer) { f.previews.append(answer.rest); }, {}));
    // The answer and the rest are the same text, as no part of it counts as delivered.
    EXPECT_EQ(result,
              (UnappliedAnswer{rewritten(sentence), rewritten(sentence), UnappliedAnswer::Reason::notTaken}));
    // One paste that is not taken ends the attempts; the remaining pieces go to the preview and
    // are not pasted.
    EXPECT_EQ(f.pastes.size(), 1u);
    ASSERT_FALSE(f.previews.isEmpty());
    // Earlier previews may hold a shorter text while the answer is still arriving; the last one
    // must be complete.
    EXPECT_EQ(f.previews.back(), rewritten(sentence));
    EXPECT_EQ(f.board.items, std::vector<PasteboardItem>{f.userItems});

    // value(0) gives an empty request if none was sent, so the text comparison fails instead of an
    // index going out of range.
    const QJsonObject body = json::parseObject(f.generateRequests().value(0).body);
    EXPECT_EQ(body.value(QStringLiteral("text")).toString(), sentence);
    EXPECT_FALSE(body.contains(QStringLiteral("contextBefore")));

    const auto failed = f.eventsNamed(QStringLiteral("mac_text_replacement_failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].properties.value(QStringLiteral("errorCode")).toString(),
              QStringLiteral("paste_not_consumed"));
    EXPECT_EQ(failed[0].properties.value(QStringLiteral("entryPoint")).toString(),
              QStringLiteral("mac_panel"));
    EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).empty());
    // The history records the generation, not the delivery: the answer arrived whole, so the
    // record has succeeded although the replacement failed.
    const auto records = f.history.records(f.clock.now());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, GenerationHistoryRecord::Status::succeeded);
    EXPECT_EQ(records[0].result, rewritten(sentence));
}

TEST(GenerationActionBackend, ALaterPasteThatFailsIsNoSuccess) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // The first paste goes in; from the second on the synthetic paste cannot be posted.
    f.onPaste = [&](int count) {
        if (count == 1) {
            f.poster.succeeds = false;
        }
    };
    const auto result = test::run(
        f.actions->rewrite(selectionIn(QString(), sentence, QString()), RewriteConfig{}, false,
                           [&](const UnappliedAnswer& answer) { f.previews.append(answer.rest); }, {}));
    // The target holds only the start: the rest is offered, the whole answer beside it.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->answer, rewritten(sentence));
    EXPECT_EQ(result->reason, UnappliedAnswer::Reason::targetStopped);
    EXPECT_TRUE(result->isPartial());
    // The delivered start and the offered rest must join into the answer with no gap and no
    // overlap, so a user who adds the rest by hand gets the whole text.
    EXPECT_EQ(f.pastedText() + result->rest, rewritten(sentence));
    EXPECT_EQ(f.pastes.size(), 1u);
    // The poster also lists chords it failed to post, while pastes holds those that reached
    // onPost. More than one here shows that a second paste was really attempted.
    EXPECT_GT(f.poster.posted.size(), 1u);
    EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).empty());
    const auto failed = f.eventsNamed(QStringLiteral("mac_text_replacement_failed"));
    ASSERT_FALSE(failed.empty());
    for (const auto& event : failed) {
        EXPECT_EQ(event.properties.value(QStringLiteral("errorCode")).toString(),
                  QStringLiteral("replacement_failed"));
    }
    EXPECT_EQ(f.board.items, std::vector<PasteboardItem>{f.userItems});
}

TEST(GenerationActionBackend, AnotherWindowInFrontAtTheFirstPieceGetsNothing) {
    struct Case {
        const char* name;
        // The window in front when the first piece arrives: another one, or none that can be read.
        std::optional<FrontmostApplication> front;
    };
    FrontmostApplication chat;
    chat.processIdentifier = 777;
    chat.bundleIdentifier = QStringLiteral("Chat");
    chat.windowID = 0x5000011;
    // Copied from the chat, so it keeps that window's ID while the process and the name are the
    // editor's. It shows that the window decides and a matching process is not enough.
    FrontmostApplication sameEditor = chat;
    sameEditor.processIdentifier = targetPid;
    sameEditor.bundleIdentifier = QStringLiteral("Mousepad");
    const Case cases[] = {
        {"a chat", chat},
        {"another window of the same editor", sameEditor},
        {"no readable window", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionFixture f;
        ASSERT_TRUE(f.backend.isRunning());
        // The user turned away after Apply, before the answer began.
        f.windows.frontmost = c.front;
        const auto result =
            test::run(f.actions->rewrite(selectionIn(QString(), sentence, QString()), RewriteConfig{}, false,
                                         [&](const UnappliedAnswer& answer) {
                                             // Checked in the callback, so each preview has to
                                             // carry the reason and not just the final result.
                                             EXPECT_EQ(answer.reason, UnappliedAnswer::Reason::targetLeft);
                                             f.previews.append(answer.rest);
                                         },
                                         {}));
        EXPECT_EQ(result, (UnappliedAnswer{rewritten(sentence), rewritten(sentence),
                                           UnappliedAnswer::Reason::targetLeft}));
        // Together with the next check, this shows the refusal comes before any step of a paste:
        // no chord is posted, and the clipboard is left alone, so there is nothing to restore.
        EXPECT_TRUE(f.poster.posted.empty()) << "a chord went out";
        EXPECT_TRUE(f.board.writes.empty()) << "the clipboard was written";
        EXPECT_EQ(f.board.items, std::vector<PasteboardItem>{f.userItems});
        ASSERT_FALSE(f.previews.isEmpty());
        EXPECT_EQ(f.previews.back(), rewritten(sentence));
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).empty());
        EXPECT_FALSE(f.eventsNamed(QStringLiteral("mac_text_replacement_failed")).empty());
    }
}

TEST(GenerationActionBackend, AnAccountDeletionMidStreamPastesNothingMoreAndCancels) {
    struct Case {
        const char* name;
        bool notice;
    };
    // The second case raises the flag without calling the handlers, so the stream has to notice
    // the deletion by itself before its next paste.
    for (const Case c : {Case{"with the session's notice", true}, Case{"generation raised only", false}}) {
        SCOPED_TRACE(c.name);
        ActionFixture f;
        ASSERT_TRUE(f.backend.isRunning());
        f.onPaste = [&](int count) {
            if (count == 1) {
                // Called while the first chord is being posted, so the deletion falls in the
                // middle of the stream, with more of the answer still to come.
                f.deleteAccount(c.notice);
            }
        };
        const auto error = test::thrownBy([&] {
            test::run(f.actions->rewrite(selectionIn(QString(), sentence, QString()), RewriteConfig{}, false,
                                         {}, {}));
        });
        // The action ends by throwing a cancellation, not by returning an unapplied answer: no
        // text is offered back after a deletion.
        EXPECT_TRUE(isCancellation(error)) << describeError(error).toStdString();
        EXPECT_EQ(f.pastes.size(), 1u);
        // Keeps the event loop running for a while in real time, so that pieces still on their way
        // would have the chance to cause a paste.
        test::spin(milliseconds(200));
        EXPECT_EQ(f.pastes.size(), 1u) << "nothing pasted after the deletion";
        // A cancelled run counts neither as a success nor as a failure, so none of these three
        // events may be sent.
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).empty());
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_failed")).empty());
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("generation_failed")).empty());
        if (c.notice) {
            // The generation was cancelled and its record discarded.
            EXPECT_TRUE(f.history.records(f.clock.now()).empty());
            // Looks at the record files alone, as the folder may hold other files.
            EXPECT_TRUE(f.historyFiles().filter(QStringLiteral(".json")).isEmpty())
                << f.historyFiles().join(' ').toStdString();
        }
        EXPECT_TRUE(f.deletionNotices.empty()) << "the subscription ends with the action";
    }
}

TEST(GenerationActionBackend, APracticeRunLeavesTheHistoryFolderUntouched) {
    struct Case {
        const char* name;
        std::optional<LocalBackendFixture::Failure> failure;
        bool cancel;
    };
    // Four ways for a run to end: with a whole answer, refused at once, broken off after two
    // chunks, and cancelled during a paste. None of them may leave a trace in the history folder.
    const Case cases[] = {
        {"success", std::nullopt, false},
        {"backend failure", LocalBackendFixture::Failure{.mode = QStringLiteral("error_body"), .status = 500},
         false},
        {"cut stream", LocalBackendFixture::Failure{.mode = QStringLiteral("cut_stream"), .afterChunks = 2},
         false},
        {"cancelled", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionFixture f;
        ASSERT_TRUE(f.backend.isRunning());
        f.account.reset(); // a signed-out user in the tutorial
        if (c.failure) {
            ASSERT_TRUE(f.backend.failNext(QStringLiteral("/api/generate"), *c.failure));
        }
        CancellationToken cancel;
        if (c.cancel) {
            f.onPaste = [&](int) { cancel.cancel(); };
        }
        const QStringList before = f.historyFiles();
        // Needed beside the file list, which is empty both for a missing folder and for an empty
        // one; a folder newly created by the run would otherwise go unnoticed.
        const bool folderExisted = QDir(f.historyFolder).exists();
        const auto error = test::thrownBy([&] {
            test::run(f.actions->rewrite(selectionIn(QString(), sentence, QString()), RewriteConfig{}, true,
                                         {}, cancel));
        });
        // An error is expected exactly when the case has a failure or a cancellation, so a failure
        // that passes in silence is caught as well.
        EXPECT_EQ(error == nullptr, !c.failure && !c.cancel) << describeError(error).toStdString();
        // One request even where the backend fails: the action does not try again by itself.
        EXPECT_EQ(f.generateRequests().size(), 1);
        EXPECT_EQ(QDir(f.historyFolder).exists(), folderExisted);
        EXPECT_EQ(f.historyFiles(), before);
        // The argument true in the call above marks the practice run, and it must reach every
        // event as the onboarding entry point.
        for (const auto& event : f.events()) {
            SCOPED_TRACE(event.name.toStdString());
            EXPECT_EQ(event.properties.value(QStringLiteral("entryPoint")).toString(),
                      QStringLiteral("mac_onboarding"));
        }
        if (!error) {
            EXPECT_EQ(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).size(), 1u);
        }
    }
}

TEST(GenerationActionBackend, WithoutAnAccountARealRunSendsNothing) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    f.account.reset();
    const auto error = test::thrownBy([&] {
        test::run(
            f.actions->rewrite(selectionIn(QString(), sentence, QString()), RewriteConfig{}, false, {}, {}));
    });
    // The refusal is a history error and no request has gone out, so the missing account stops a
    // real run before its text leaves the machine. A practice run in the same state is let
    // through.
    EXPECT_NE(errorAs<GenerationHistoryError>(error), nullptr) << describeError(error).toStdString();
    EXPECT_TRUE(f.generateRequests().isEmpty());
    EXPECT_TRUE(f.pastes.empty());
}

TEST(GenerationActionBackend, BlankSelectionStartsNothing) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    FocusedElementSnapshot snapshot;
    // Spaces, a line break and a tab: the text is not empty, but trimming leaves nothing of it.
    snapshot.selectedText = QStringLiteral(" \n\t ");
    const auto error = test::thrownBy([&] {
        test::run(
            f.actions->translate(snapshot, TranslateTarget::all().at(1), RewriteConfig{}, false, {}, {}));
    });
    const auto* actionError = errorAs<GenerationActionError>(error);
    ASSERT_NE(actionError, nullptr);
    EXPECT_EQ(actionError->kind(), GenerationActionError::Kind::missingSelection);
    EXPECT_EQ(actionError->message(), L(QStringLiteral("mac.error.translate.missing_selection")));
    EXPECT_TRUE(f.generateRequests().isEmpty());
    EXPECT_TRUE(f.history.records(f.clock.now()).empty());
    // The check comes so early that not even an analytics event is sent.
    EXPECT_TRUE(f.events().empty());
}

// The panel's view model over the real action service.
struct PanelHost final : FloatingPanelControlling, PracticeRunProvider {
    std::optional<FocusedElementSnapshot> selection;
    bool signedIn = true;
    bool practice = false;
    // The co_return makes this a coroutine, so the error is not thrown at the call but reaches the
    // caller when it awaits the task. The selection is copied and stays set, so a later apply
    // captures the same text again.
    QCoro::Task<FocusedElementSnapshot> captureSelection(CancellationToken) override {
        if (!selection) {
            throw SelectionCaptureError();
        }
        FocusedElementSnapshot captured = *selection;
        co_return captured;
    }
    bool isSignedIn() const override { return signedIn; }
    // Empty on purpose: the interface demands it, and no test here looks at a request to sign in.
    void requestSignIn() override {}
    bool isPracticeRunActive() const override { return practice; }
};

TEST(GenerationActionBackend, ThePanelShowsACaptureFailureAndAppliesAWholeResult) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    PanelHost host;
    OnboardingTutorialEventCenter tutorial;
    std::vector<OnboardingTutorialEvent> tutorialEvents;
    QObject::connect(&tutorial, &OnboardingTutorialEventCenter::eventSent,
                     [&](const OnboardingTutorialEvent& event) { tutorialEvents.push_back(event); });
    // The model starts with an empty snapshot, so the text it rewrites must come from the host's
    // captureSelection(). The host fills two roles, controller and source of the practice state.
    RewritePanelViewModel model(FocusedElementSnapshot{},
                                RewritePanelViewModel::Dependencies{.settings = f.settings,
                                                                    .actions = *f.actions,
                                                                    .controller = host,
                                                                    .practiceRuns = host,
                                                                    .tutorialEvents = tutorial});

    model.apply();
    // The failure comes while the selection is still being captured, so the wait looks at
    // pendingAction; the second apply gets as far as a run and is awaited through
    // processingAction.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.pendingAction().get(); }));
    EXPECT_EQ(model.applyErrorMessage().get(),
              LT(QStringLiteral("MacPanel"), QStringLiteral("mac.rewrite_panel.selection_required")));
    EXPECT_TRUE(f.generateRequests().isEmpty());

    host.selection = selectionIn(QString(), sentence, QString());
    model.apply();
    // Read straight after apply(), before the event loop turns, so the old message must be cleared
    // at once and not when the result arrives.
    EXPECT_FALSE(model.applyErrorMessage().get().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.processingAction().get(); },
                                std::chrono::seconds(20)));
    EXPECT_EQ(f.pastedText(), rewritten(sentence));
    EXPECT_FALSE(model.unappliedResult().get().has_value());
    // Two applies but one event: the failed capture must not count as a success for the tutorial.
    ASSERT_EQ(tutorialEvents.size(), 1u);
    EXPECT_EQ(tutorialEvents[0], OnboardingTutorialEvent::applySucceeded(QString()));
}

TEST(GenerationActionBackend, AnAnswerThatBreaksOffAfterTheFirstPasteGivesTheUserTheirWordsBack) {
    struct Case {
        const char* mode;
        int afterChunks;
        // Whether a first piece reached the target before the answer broke off.
        bool partlyReplaced;
    };
    // Three kinds of break after two chunks, when a piece has already been pasted, and one before
    // the first chunk. In the last case the document is unchanged, so a plain error is enough.
    const Case cases[] = {
        {"cut_stream", 2, true},
        {"error_chunk", 2, true},
        {"malformed_chunk", 2, true},
        {"cut_stream", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " after " << c.afterChunks);
        ActionFixture f;
        ASSERT_TRUE(f.backend.isRunning());
        PanelHost host;
        OnboardingTutorialEventCenter tutorial;
        RewritePanelViewModel model(FocusedElementSnapshot{},
                                    RewritePanelViewModel::Dependencies{.settings = f.settings,
                                                                        .actions = *f.actions,
                                                                        .controller = host,
                                                                        .practiceRuns = host,
                                                                        .tutorialEvents = tutorial});
        // The leading spaces tell the user's own text from the trimmed one: the panel must give
        // back the original with its spaces, while the request and the record hold the trimmed
        // sentence.
        const QString original = QStringLiteral("  ") + sentence;
        host.selection = selectionIn(QString(), original, QString());
        LocalBackendFixture::Failure failure;
        failure.mode = QLatin1String(c.mode);
        failure.afterChunks = c.afterChunks;
        // The failure is set for one request; the second apply at the end of the loop gets a
        // normal answer without a reset.
        ASSERT_TRUE(f.backend.failNext(QStringLiteral("/api/generate"), failure));

        model.apply();
        ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.processingAction().get(); },
                                    std::chrono::seconds(20)));
        const auto& result = model.unappliedResult().get();
        if (c.partlyReplaced) {
            // The start of the answer is in the document, and the panel says so.
            EXPECT_FALSE(f.pastedText().isEmpty());
            // Together with the checks around it this asks for a real part: not empty, a true
            // beginning of the answer, and not the whole of it. An empty text would pass
            // startsWith() by itself.
            EXPECT_TRUE(rewritten(sentence.trimmed()).startsWith(f.pastedText()))
                << f.pastedText().toStdString();
            EXPECT_NE(f.pastedText(), rewritten(sentence.trimmed()));
            EXPECT_FALSE(model.applyErrorMessage().get().has_value());
            ASSERT_TRUE(result);
            // What is offered is the text the user had selected, not the rest of the answer,
            // because a broken answer has no complete rest to give.
            EXPECT_EQ(result->text, original);
            EXPECT_EQ(result->notice, L(QStringLiteral("mac.error.rewrite.partly_replaced")));
            EXPECT_EQ(model.copyableUnappliedText(), original);
        } else {
            EXPECT_TRUE(f.pastes.empty());
            // Nothing in the document was replaced, so there is nothing to give back and the error
            // message stands alone.
            EXPECT_FALSE(result);
            EXPECT_TRUE(model.applyErrorMessage().get().has_value());
        }
        // The user's clipboard is back, and the record holds the failure with the words.
        EXPECT_EQ(f.board.items, std::vector<PasteboardItem>{f.userItems});
        const auto records = f.history.records(f.clock.now());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().status, GenerationHistoryRecord::Status::failed);
        EXPECT_EQ(records.front().input, sentence);
        EXPECT_TRUE(f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded")).empty());

        // The next rewrite works.
        model.dismissResultAndError();
        // pastedText() joins everything recorded since the fixture was made, so the part from the
        // broken run has to go before the next one is compared.
        f.pastes.clear();
        model.apply();
        ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.processingAction().get(); },
                                    std::chrono::seconds(20)));
        EXPECT_EQ(f.pastedText(), rewritten(sentence));
        EXPECT_FALSE(model.unappliedResult().get().has_value());
        EXPECT_FALSE(model.applyErrorMessage().get().has_value());
    }
}

TEST(GenerationActionBackend, APracticeRunAndItsRetryFromThePanelWriteNoHistory) {
    ActionFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    f.account.reset();
    PanelHost host;
    host.signedIn = false;
    // Signed out but practising: the model has to ask the host for the practice state and pass it
    // on, or the run would be refused for want of an account.
    host.practice = true;
    host.selection = selectionIn(QString(), sentence, QString());
    OnboardingTutorialEventCenter tutorial;
    RewritePanelViewModel model(FocusedElementSnapshot{},
                                RewritePanelViewModel::Dependencies{.settings = f.settings,
                                                                    .actions = *f.actions,
                                                                    .controller = host,
                                                                    .practiceRuns = host,
                                                                    .tutorialEvents = tutorial});
    // Taken before the first attempt, so the comparison at the end covers the failed run and the
    // retry together.
    const QStringList before = f.historyFiles();

    ASSERT_TRUE(f.backend.failNext(QStringLiteral("/api/generate"),
                                   {.mode = QStringLiteral("error_body"), .status = 500}));
    model.apply();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.processingAction().get(); }));
    ASSERT_TRUE(model.applyErrorMessage().get().has_value());

    // The user tries again.
    model.apply();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRunning() && !model.processingAction().get(); },
                                std::chrono::seconds(20)));
    EXPECT_FALSE(model.applyErrorMessage().get().has_value());
    EXPECT_EQ(f.pastedText(), rewritten(sentence));
    // One request for each apply(): the failed one and the user's own retry.
    EXPECT_EQ(f.generateRequests().size(), 2);
    EXPECT_EQ(f.historyFiles(), before);
    const auto succeeded = f.eventsNamed(QStringLiteral("mac_text_replacement_succeeded"));
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(succeeded[0].properties.value(QStringLiteral("entryPoint")).toString(),
              QStringLiteral("mac_onboarding"));
}

} // namespace
} // namespace quorvane
