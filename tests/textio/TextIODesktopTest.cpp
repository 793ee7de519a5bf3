// Capture and replacement against real X11 applications. Needs the services of
// scripts/with-test-services (Xvfb with openbox, the session and accessibility buses).
#include "composition/CompositionRoot.h"
#include "core/Async.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

const QByteArray pngBytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4n"
                                                   "GP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");

// The user's clipboard before each transaction: text, HTML, an image and a private type.
const std::vector<std::pair<QString, QByteArray>> userClipboard = {
    {QStringLiteral("UTF8_STRING"), QByteArray("user's own words \xE2\x9C\x93")},
    {QStringLiteral("text/html"), QByteArray("<p>user's <b>own</b> words</p>")},
    {QStringLiteral("image/png"), pngBytes},
    {QStringLiteral("application/x-quorvane-test"), QByteArray("\x00\x01\xFF private", 11)},
};

// The program's own wiring: the services under test are the instances the composition root
// makes over the desktop's X11 and AT-SPI implementations. Made once, kept for the process.
CompositionRoot& root() {
    static CompositionRoot* instance = new CompositionRoot(ApplicationRuntimeMode::normal);
    return *instance;
}

QCoro::Task<PasteOutcome> firstPaste(QString text) {
    return root().clipboardTransactionService().pasteIfFocusAllows(text);
}

class TextIODesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(dir.isValid());
        accessibility().start();
    }

    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(3000);
        }
        processes.clear();
    }

    static AccessibilityClient& accessibility() { return root().accessibilityClient(); }
    static WindowSystem& windows() { return root().windowSystem(); }

    QProcess* launch(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // Waits until a window of `process` is frontmost and, when `accessible`, its focus event came.
    std::optional<RunningApplication> frontmostOf(QProcess* process, bool accessible) {
        const std::int64_t pid = process->processId();
        std::optional<RunningApplication> app;
        const bool ready = test::waitUntil(
            [&] {
                const auto front = windows().frontmostApplication();
                if (!front || front->processIdentifier != pid) {
                    return false;
                }
                if (accessible) {
                    const auto focused = accessibility().lastFocusedElement();
                    if (!focused || focused->processIdentifier != pid) {
                        return false;
                    }
                }
                app = RunningApplication{pid, front->bundleIdentifier};
                return true;
            },
            15s);
        EXPECT_TRUE(ready) << "no window of process " << pid;
        return app;
    }

    void keys(const QStringList& steps) {
        test::x11::XTestKeys poster;
        ASSERT_TRUE(poster.steps(steps));
        test::spin(100ms);
    }

    // Makes the test owner the clipboard's owner with `userClipboard`.
    QProcess* ownClipboard(bool hang = false) {
        QStringList arguments;
        if (hang) {
            arguments << QStringLiteral("--hang");
        }
        int index = 0;
        for (const auto& [type, data] : userClipboard) {
            const QString path = dir.filePath(QStringLiteral("target%1").arg(index++));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
            file.close();
            arguments << type + QLatin1Char('=') + path;
        }
        QProcess* owner = launch(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), arguments);
        EXPECT_TRUE(
            test::waitUntil([&] { return owner->canReadLine() || owner->state() != QProcess::Running; }, 5s));
        EXPECT_EQ(owner->readLine().trimmed(), QByteArray("ready"));
        return owner;
    }

    // Every target of the user's clipboard holds its bytes again, as another application reads
    // them: a pasteboard of its own asks the X server, where the program's would answer from
    // what it remembers writing.
    void expectUserClipboardBack() {
        X11Pasteboard server;
        const auto items = test::run(server.readItems({}));
        ASSERT_EQ(items.size(), 1u);
        for (const auto& [type, data] : userClipboard) {
            const auto& representations = items.front().representations;
            const auto found =
                std::find_if(representations.begin(), representations.end(),
                             [&](const PasteboardRepresentation& r) { return r.type == type; });
            ASSERT_NE(found, representations.end()) << type.toStdString();
            EXPECT_EQ(found->data, data) << type.toStdString();
        }
    }

    QString accessibleTextOf(std::int64_t pid) {
        const auto focused = accessibility().lastFocusedElement();
        if (!focused || focused->processIdentifier != pid) {
            return {};
        }
        const auto state = test::run(accessibility().readText(focused->object, 2s));
        return state ? state->text : QString();
    }

    QProcess* startMousepad(const QString& text) {
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        return launch(QStringLiteral("mousepad"), {path});
    }

    QProcess* startQtTarget(const QString& text, const QString& select, bool accessible) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!accessible) {
            // No way to the accessibility bus: this window exposes nothing.
            environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
            environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent"));
            environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent"));
        }
        return launch(QStringLiteral(QUORVANE_TEXT_TARGET),
                      {QStringLiteral("--title"), QStringLiteral("Quorvane target"), QStringLiteral("--text"),
                       text, QStringLiteral("--select"), select, QStringLiteral("--report"), reportPath()},
                      environment);
    }

    // The peer that is its own application on the accessibility bus, once shown.
    QProcess* startAccessiblePeer(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(QUORVANE_ACCESSIBLE_PEER), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        EXPECT_TRUE(test::waitUntil([&] { return process->canReadLine(); }, 10s));
        EXPECT_EQ(process->readLine().trimmed(), QByteArray("ready"));
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    QString reportPath() const { return dir.filePath(QStringLiteral("report.txt")); }
    QString reported() const {
        QFile file(reportPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(TextIODesktopTest, CapturesFromMousepadWithAnEmojiBeforeTheSelection) {
    QProcess* mousepad = startMousepad(QStringLiteral("\U0001F600 say hello world"));
    const auto app = frontmostOf(mousepad, true);
    ASSERT_TRUE(app);
    keys({QStringLiteral("Control_L+Home"), QStringLiteral("Right"), QStringLiteral("Right"),
          QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
          QStringLiteral("+Shift_L"), QStringLiteral("Right"), QStringLiteral("Right"),
          QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
          QStringLiteral("-Shift_L")});
    const FocusedElementSnapshot snapshot =
        test::run(root().accessibilityTextService().captureFocusedElement(app, std::nullopt, true, false));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("hello"));
    ASSERT_TRUE(snapshot.fullText);
    EXPECT_TRUE(snapshot.fullText->startsWith(QStringLiteral("\U0001F600 say hello world")));
    EXPECT_EQ(snapshot.selectedRange, (TextRange{7, 5}));
    EXPECT_EQ(snapshot.appBundleIdentifier, QStringLiteral("Mousepad"));
}

TEST_F(TextIODesktopTest, CapturesFromAQtTargetStartedWithAccessibility) {
    QProcess* target = startQtTarget(QStringLiteral("\U0001F600 Qt text here"), QStringLiteral("3,10"), true);
    const auto app = frontmostOf(target, true);
    ASSERT_TRUE(app);
    const FocusedElementSnapshot snapshot = test::run(root().selectionCaptureService().captureSelection(app));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("Qt text"));
    EXPECT_EQ(snapshot.selectedRange, (TextRange{3, 7}));
    EXPECT_EQ(snapshot.targetProcessIdentifier, target->processId());
}

TEST_F(TextIODesktopTest, WithoutAFocusEventTheTreeSearchFindsTheField) {
    QProcess* target = startQtTarget(QStringLiteral("find the field"), QStringLiteral("9,14"), true);
    const auto app = frontmostOf(target, true);
    ASSERT_TRUE(app);
    // A client that starts listening now has seen no focus event of the target.
    AtSpiAccessibilityClient late;
    ASSERT_TRUE(late.start());
    EXPECT_FALSE(late.lastFocusedElement().has_value());
    AccessibilityTextService service(late, windows());
    const FocusedElementSnapshot snapshot =
        test::run(service.captureFocusedElement(app, std::nullopt, true, false));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("field"));
    EXPECT_EQ(snapshot.selectedRange, (TextRange{9, 5}));
    // What the search found is kept as the target's text element: the next capture reads it
    // without searching.
    EXPECT_EQ(test::run(service.captureFocusedElement(app, std::vector<milliseconds>{0ms}, false, false))
                  .selectedText,
              QStringLiteral("field"));
    // A client that has neither seen a focus event nor searched has nothing to read.
    AtSpiAccessibilityClient later;
    ASSERT_TRUE(later.start());
    AccessibilityTextService withoutSearch(later, windows());
    const auto error = test::thrownBy([&] {
        test::run(withoutSearch.captureFocusedElement(app, std::vector<milliseconds>{0ms}, false, false));
    });
    ASSERT_NE(errorAs<AccessibilityTextServiceError>(error), nullptr);
    EXPECT_EQ(errorAs<AccessibilityTextServiceError>(error)->code(),
              AccessibilityTextServiceErrorCode::focusedElementUnavailable);
}

// Counts the chords the real poster posts.
class CountingPoster final : public KeyEventPoster {
public:
    bool postChord(const KeyChord& chord) override {
        ++posted;
        return root().keyEventPoster().postChord(chord);
    }
    int posted = 0;
};

// A password field gives nothing on either road: one whose role says so is neither read nor
// copied; one whose role comes too late (a busy application, a slow bus) gets the copy chord,
// which the field refuses itself.
TEST_F(TextIODesktopTest, APasswordFieldGivesNothingOnEitherRoad) {
    struct Case {
        const char* name;
        bool roleLate;
        int chords;
    };
    for (const Case c :
         {Case{"its role says password", false, 0}, Case{"its role comes too late", true, 1}}) {
        SCOPED_TRACE(c.name);
        ownClipboard();
        QProcess* target =
            c.roleLate
                ? startAccessiblePeer({QStringLiteral("--text"), QStringLiteral("hunter2"),
                                       QStringLiteral("--password"), QStringLiteral("--role-delay"),
                                       QStringLiteral("3000")})
                : launch(QStringLiteral(QUORVANE_TEXT_TARGET),
                         {QStringLiteral("--title"), QStringLiteral("Sign in"), QStringLiteral("--text"),
                          QStringLiteral("hunter2"), QStringLiteral("--password")});
        const auto app = frontmostOf(target, true);
        ASSERT_TRUE(app);
        Pasteboard& board = root().pasteboard();
        CountingPoster poster;
        ClipboardTransactionService clipboard(board, poster, windows());
        const SelectionCaptureService capture(
            [](std::optional<RunningApplication> application) {
                return root().accessibilityTextService().captureFocusedElement(application, std::nullopt,
                                                                               true, false);
            },
            [&clipboard](TextTarget copyTarget, std::optional<int> attempts) {
                return clipboard.captureSelectionByCopy(copyTarget, attempts);
            },
            [](std::int64_t pid) { return windows().isProcessRunning(pid); },
            QCoreApplication::applicationPid());
        const std::int64_t before = board.changeCount();
        const auto error = test::thrownBy([&] { test::run(capture.captureSelection(app)); });
        EXPECT_NE(errorAs<SelectionCaptureError>(error), nullptr);
        EXPECT_EQ(poster.posted, c.chords);
        // The clipboard never changed hands.
        EXPECT_EQ(board.changeCount(), before);
        expectUserClipboardBack();
        if (c.roleLate) {
            // The role was asked for, and nothing of the field's text.
            const QString calls = QString::fromUtf8(target->readAll());
            EXPECT_TRUE(calls.contains(QStringLiteral("call GetRole"))) << calls.toStdString();
            EXPECT_FALSE(calls.contains(QStringLiteral("call GetText"))) << calls.toStdString();
        }
        TearDown();
    }
}

// A busy application (or a slow accessibility bus) names the role of its field only after the
// capture's limit: that says nothing about the field, and the copy reads the selection.
TEST_F(TextIODesktopTest, ARoleReadThatMissesItsDeadlineEndsInTheCopy) {
    ownClipboard();
    QProcess* peer = startAccessiblePeer({QStringLiteral("--text"), QStringLiteral("copy these words please"),
                                          QStringLiteral("--select"), QStringLiteral("5,16"),
                                          QStringLiteral("--role-delay"), QStringLiteral("3000")});
    const auto app = frontmostOf(peer, true);
    ASSERT_TRUE(app);
    const FocusedElementSnapshot snapshot = test::run(root().selectionCaptureService().captureSelection(app));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("these words"));
    // The copy's text: no range, since the field was never read.
    EXPECT_FALSE(snapshot.selectedRange.has_value());
    EXPECT_EQ(snapshot.targetProcessIdentifier, peer->processId());
    expectUserClipboardBack();
    const QString calls = QString::fromUtf8(peer->readAll());
    EXPECT_TRUE(calls.contains(QStringLiteral("call GetRole"))) << calls.toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("call GetText"))) << calls.toStdString();
}

// A long document: the capture fetches the selection and the text around it, no more, in GTK's
// code points and Qt's UTF-16 units alike, with characters outside the BMP all around.
TEST_F(TextIODesktopTest, OnlyTheTextAroundTheSelectionIsFetched) {
    const QString pattern = QStringLiteral("ab\U0001F600 ");
    const QString line = pattern.repeated(10);
    enum class Target { mousepad, qtTarget, peer };
    struct Case {
        const char* name;
        Target target;
    };
    for (const Case c : {Case{"mousepad (GTK)", Target::mousepad}, Case{"a Qt window", Target::qtTarget},
                         Case{"a peer that shows what it is asked", Target::peer}}) {
        SCOPED_TRACE(c.name);
        // Mousepad's selection is made with keys, line by line; the Qt windows take one line.
        const QString separator = c.target == Target::mousepad ? QStringLiteral("\n") : QStringLiteral(" ");
        QStringList lines(60, line);
        const QString filler = lines.join(separator);
        const QString before = filler + separator + QStringLiteral("say ");
        const QString whole = before + QStringLiteral("hello world") + separator + filler;
        const QString select = QStringLiteral("%1,%2").arg(before.size()).arg(before.size() + 5);
        QProcess* process = nullptr;
        switch (c.target) {
        case Target::mousepad:
            process = startMousepad(whole);
            break;
        case Target::qtTarget:
            process = startQtTarget(whole, select, true);
            break;
        case Target::peer:
            process =
                startAccessiblePeer({QStringLiteral("--text"), whole, QStringLiteral("--select"), select});
            break;
        }
        const auto app = frontmostOf(process, true);
        ASSERT_TRUE(app);
        if (c.target == Target::mousepad) {
            QStringList steps{QStringLiteral("Control_L+Home")};
            steps << QStringList(60, QStringLiteral("Down")) << QStringList(4, QStringLiteral("Right"))
                  << QStringLiteral("+Shift_L") << QStringList(5, QStringLiteral("Right"))
                  << QStringLiteral("-Shift_L");
            keys(steps);
        }
        if (c.target == Target::peer) {
            process->readAll(); // what the focus event brought
        }
        const FocusedElementSnapshot snapshot = test::run(
            root().accessibilityTextService().captureFocusedElement(app, std::nullopt, true, false));
        EXPECT_EQ(snapshot.selectedText, QStringLiteral("hello"));
        ASSERT_TRUE(snapshot.fullText && snapshot.selectedRange);
        const TextRange range = *snapshot.selectedRange;
        EXPECT_EQ(snapshot.fullText->mid(range.location, range.length), QStringLiteral("hello"));
        EXPECT_EQ(whole.mid(before.size() - range.location, snapshot.fullText->size()), *snapshot.fullText);
        EXPECT_GE(range.location, selectionContextLength);
        EXPECT_GE(snapshot.fullText->size() - range.location - range.length, selectionContextLength);
        EXPECT_LT(snapshot.fullText->size(), whole.size() / 2);
        if (c.target == Target::peer) {
            const QStringList calls = QString::fromUtf8(process->readAll()).split(QLatin1Char('\n'));
            const QStringList reads = calls.filter(QStringLiteral("call GetText"));
            EXPECT_FALSE(reads.isEmpty());
            const std::int64_t context = root().accessibilityTextService().contextLength;
            for (const QString& read : reads) {
                const QStringList bounds = read.split(QLatin1Char(' '));
                ASSERT_EQ(bounds.size(), 4) << read.toStdString();
                EXPECT_GE(bounds[2].toLongLong(), before.size() - context) << read.toStdString();
                EXPECT_LE(bounds[3].toLongLong(), before.size() + 5 + context) << read.toStdString();
            }
        }
        TearDown();
    }
}

TEST_F(TextIODesktopTest, AWindowWithoutAccessibilityIsCopiedAndTheClipboardComesBack) {
    ownClipboard();
    QProcess* target =
        startQtTarget(QStringLiteral("copy these words please"), QStringLiteral("5,16"), false);
    const auto app = frontmostOf(target, false);
    ASSERT_TRUE(app);
    const FocusedElementSnapshot snapshot = test::run(root().selectionCaptureService().captureSelection(app));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("these words"));
    EXPECT_FALSE(snapshot.selectedRange.has_value());
    expectUserClipboardBack();
}

TEST_F(TextIODesktopTest, PastesIntoMousepadAndTheQtTargetWithAClipboardManagerRunning) {
    QProcess* manager = launch(QStringLiteral(QUORVANE_CLIPBOARD_MANAGER), {});
    ASSERT_TRUE(test::waitUntil([&] { return manager->canReadLine(); }, 5s));
    manager->readAll();

    struct Case {
        const char* name;
        bool mousepad;
    };
    for (const Case c : {Case{"mousepad", true}, Case{"Qt target", false}}) {
        SCOPED_TRACE(c.name);
        ownClipboard();
        QProcess* target = c.mousepad ? startMousepad(QStringLiteral("start "))
                                      : startQtTarget(QStringLiteral("start "), QStringLiteral("6,6"), true);
        const auto app = frontmostOf(target, true);
        ASSERT_TRUE(app);
        if (c.mousepad) {
            keys({QStringLiteral("Control_L+End")});
        }
        const auto result =
            test::run(root().clipboardTransactionService().pasteIfFocusAllows(QStringLiteral("PASTED")));
        EXPECT_EQ(result, PasteOutcome::consumed);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return (c.mousepad ? accessibleTextOf(app->processIdentifier) : reported())
                    .contains(QStringLiteral("start PASTED"));
            },
            5s));
        expectUserClipboardBack();
        target->kill();
        target->waitForFinished(3000);
    }
    // The manager did fetch our item, and that did not count as the paste.
    EXPECT_TRUE(manager->readAll().contains("fetched UTF8_STRING"));
}

TEST_F(TextIODesktopTest, AModifierTheUserStillHoldsDoesNotSpoilThePaste) {
    QProcess* target = startQtTarget(QStringLiteral("held "), QStringLiteral("5,5"), true);
    ASSERT_TRUE(frontmostOf(target, true));
    // Super still down from the hot key: Ctrl+Super+V is no paste in the target.
    keys({QStringLiteral("+Super_R")});
    const auto result =
        test::run(root().clipboardTransactionService().pasteIfFocusAllows(QStringLiteral("OK")));
    keys({QStringLiteral("-Super_R")});
    EXPECT_EQ(result, PasteOutcome::consumed);
    EXPECT_TRUE(test::waitUntil([&] { return reported() == QStringLiteral("held OK"); }, 5s))
        << reported().toStdString();
}

TEST_F(TextIODesktopTest, XtermGetsNoChordItDoesNotTake) {
    ownClipboard();
    QProcess* xterm = launch(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep 600")});
    const auto app = frontmostOf(xterm, false);
    ASSERT_TRUE(app);
    // A terminal by its pseudo-terminal too, whatever its class.
    EXPECT_TRUE(windows().holdsPseudoTerminal(app->processIdentifier));
    Pasteboard& board = root().pasteboard();

    // The standard table knows no clipboard chord for xterm: nothing is posted or written.
    const std::int64_t before = board.changeCount();
    EXPECT_EQ(test::run(root().clipboardTransactionService().pasteIfFocusAllows(QStringLiteral("x"))),
              PasteOutcome::notConsumed);
    EXPECT_EQ(board.changeCount(), before);

    // Forced to Ctrl+V, which xterm sends to its program instead of pasting: not consumed, restored.
    ClipboardTransactionService service(board, root().keyEventPoster(), windows());
    service.shortcuts.set(QStringLiteral("XTerm"),
                          ClipboardShortcuts{std::nullopt, KeyChord{9, KeyChord::command}, false});
    EXPECT_EQ(test::run(service.pasteIfFocusAllows(QStringLiteral("x"))), PasteOutcome::notConsumed);
    expectUserClipboardBack();
}

TEST_F(TextIODesktopTest, AHungClipboardOwnerLeavesTheClipboardAlone) {
    QProcess* owner = ownClipboard(true);
    QProcess* target = startQtTarget(QStringLiteral("text"), QStringLiteral("0,4"), true);
    ASSERT_TRUE(frontmostOf(target, true));
    Pasteboard& board = root().pasteboard();
    const std::int64_t before = board.changeCount();
    const auto error = test::thrownBy(
        [&] { test::run(root().clipboardTransactionService().pasteIfFocusAllows(QStringLiteral("x"))); });
    const auto* clipboardError = errorAs<ClipboardTransactionError>(error);
    ASSERT_NE(clipboardError, nullptr);
    EXPECT_EQ(clipboardError->code(), ClipboardTransactionErrorCode::clipboardBackupFailed);
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(board.ownerProcessIdentifier(PasteboardSelection::clipboard), owner->processId());
    EXPECT_EQ(reported(), QStringLiteral("text"));
}

// What the program wrote itself is read back from memory, without a round trip through its own
// event loop (the read is done before the loop runs again), and only while nobody has taken the
// clipboard since: another application's copy, the program's own Qt clipboard or a lazy string
// are read from the server again.
TEST_F(TextIODesktopTest, WhatTheProgramWroteIsReadBackUntilTheClipboardChanges) {
    X11Pasteboard& board = dynamic_cast<X11Pasteboard&>(root().pasteboard());
    PasteboardItem written;
    for (const auto& [type, data] : userClipboard) {
        written.representations.push_back({type, data});
    }
    const std::vector<PasteboardItem> items{written};
    const auto remembered = [&] {
        auto reading = board.readItems({});
        EXPECT_TRUE(reading.isReady());
        return test::run(std::move(reading));
    };
    const auto textOf = [](const std::vector<PasteboardItem>& read) {
        for (const auto& item : read) {
            for (const auto& representation : item.representations) {
                if (representation.type == QStringLiteral("UTF8_STRING")) {
                    return QString::fromUtf8(representation.data);
                }
            }
        }
        return QString();
    };

    ASSERT_TRUE(board.writeItems(items));
    EXPECT_EQ(remembered(), items);
    EXPECT_EQ(remembered(), items) << "a read leaves the clipboard as it is";
    // The limits hold as for any owner.
    EXPECT_THROW(test::run(board.readItems(PasteboardReadLimits{3, 1 << 20})), PasteboardError);
    EXPECT_THROW(test::run(board.readItems(PasteboardReadLimits{128, 100})), PasteboardError);

    QProcess* owner = ownClipboard();
    EXPECT_EQ(textOf(test::run(board.readItems({}))), QString::fromUtf8(userClipboard.front().second));
    owner->kill();
    owner->waitForFinished(3000);

    ASSERT_TRUE(board.writeItems(items));
    QGuiApplication::clipboard()->setText(QStringLiteral("copied in our own window"));
    EXPECT_EQ(textOf(test::run(board.readItems({}))), QStringLiteral("copied in our own window"));

    ASSERT_TRUE(board.writeItems(items));
    ASSERT_TRUE(
        board.writeLazyString(QStringLiteral("the lazy answer"), {}, [](const PasteboardDataRequest&) {}));
    EXPECT_EQ(textOf(test::run(board.readItems({}))), QStringLiteral("the lazy answer"));
}

// Another application copies and the program claims the clipboard before its event loop has
// seen that copy (the restore right after a copy fallback): the claim must still win, with the
// server time of that copy rather than the older one the toolkit last saw.
TEST_F(TextIODesktopTest, AClaimRightAfterAnotherApplicationsCopyTakesTheClipboard) {
    X11Pasteboard& board = dynamic_cast<X11Pasteboard&>(root().pasteboard());
    PasteboardItem written;
    for (const auto& [type, data] : userClipboard) {
        written.representations.push_back({type, data});
    }
    const auto copyElsewhere = [&] {
        const QString path = dir.filePath(QStringLiteral("copied"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("copied elsewhere");
        file.close();
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), {QStringLiteral("UTF8_STRING=") + path});
        // Blocking waits: the event loop does not run between the copy and the claim.
        EXPECT_TRUE(owner->waitForReadyRead(5000));
        EXPECT_EQ(owner->readLine().trimmed(), QByteArray("ready"));
        processes.push_back(std::move(owner));
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::spin(milliseconds(50)); // the toolkit's time is that of what it saw last
        copyElsewhere();
        if (round == 2) {
            EXPECT_TRUE(
                board.writeLazyString(QStringLiteral("the answer"), {}, [](const PasteboardDataRequest&) {}));
            X11Pasteboard server;
            const auto read = test::run(server.readString(PasteboardSelection::clipboard));
            EXPECT_EQ(read, std::optional<QString>(QStringLiteral("the answer")));
        } else {
            EXPECT_TRUE(board.writeItems({written}));
            expectUserClipboardBack();
        }
        TearDown();
    }
}

// The program ends while it owns the user's clipboard (put back after a paste): a running
// clipboard manager is asked to save it (SAVE_TARGETS) and holds every target byte for byte
// afterwards; without a manager, or with one that never answers, the program still ends.
TEST_F(TextIODesktopTest, AtExitTheRestoredClipboardGoesToTheClipboardManager) {
    struct Case {
        const char* name;
        bool manager;
        bool managerHangs;
        bool clipboardKept;
    };
    const Case cases[] = {
        {"a clipboard manager runs", true, false, true},
        {"no clipboard manager", false, false, false},
        {"the manager never answers", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* saver = nullptr;
        if (c.manager) {
            saver = launch(QStringLiteral(QUORVANE_CLIPBOARD_SAVER),
                           c.managerHangs ? QStringList{QStringLiteral("--hang")} : QStringList{});
            ASSERT_TRUE(test::waitUntil([&] { return saver->canReadLine(); }, 5s));
            ASSERT_EQ(saver->readLine().trimmed(), QByteArray("ready"));
        }
        QProcess* userApplication = ownClipboard();
        QProcess* program = launch(QStringLiteral(QUORVANE_RESTORING_PROGRAM), {});
        ASSERT_TRUE(test::waitUntil([&] { return program->canReadLine(); }, 10s));
        ASSERT_EQ(program->readLine().trimmed(), QByteArray("owned"));
        // The user's application is gone: only the program holds the contents now.
        userApplication->kill();
        userApplication->waitForFinished(3000);
        ASSERT_EQ(root().pasteboard().ownerProcessIdentifier(PasteboardSelection::clipboard),
                  program->processId());

        program->write("quit\n");
        // Bounded: a manager that never answers is waited for a few seconds, no more.
        ASSERT_TRUE(test::waitUntil([&] { return program->state() == QProcess::NotRunning; }, 10s));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);

        if (c.clipboardKept) {
            ASSERT_TRUE(test::waitUntil([&] { return saver->readAll().contains("owner"); }, 5s));
            EXPECT_EQ(root().pasteboard().ownerProcessIdentifier(PasteboardSelection::clipboard),
                      saver->processId());
            expectUserClipboardBack();
        } else {
            EXPECT_EQ(test::run(root().pasteboard().readItems({})), std::vector<PasteboardItem>{});
        }
        TearDown(); // the next case starts without the manager of this one
    }
}

TEST_F(TextIODesktopTest, AnActiveWindowWithoutTheKeyboardFocusIsNotTheFront) {
    // _NET_ACTIVE_WINDOW names a window while the keyboard focus is in another: the active
    // window may be gone and its id reused by a window whose class is not set yet.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window focused = XCreateWindow(display, root, 0, 0, 40, 40, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect, &attributes);
    const Window named = XCreateSimpleWindow(display, root, 0, 0, 40, 40, 0, 0, 0);
    XMapRaised(display, focused);
    XSync(display, False);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            XWindowAttributes state{};
            return XGetWindowAttributes(display, focused, &state) && state.map_state == IsViewable;
        },
        5s));
    const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    auto activeIs = [&](Window expected) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool same = false;
        if (XGetWindowProperty(display, root, activeAtom, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data && count == 1) {
            same = *reinterpret_cast<unsigned long*>(data) == expected;
        }
        if (data) {
            XFree(data);
        }
        return same;
    };
    // The window manager may rewrite the property on the focus change; the check counts only
    // while the property still names our window.
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        XSetInputFocus(display, focused, RevertToPointerRoot, CurrentTime);
        const unsigned long value = named;
        XChangeProperty(display, root, activeAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
        const auto front = windows().frontmostApplication();
        if (!activeIs(named)) {
            test::spin();
            continue;
        }
        checked = true;
        EXPECT_FALSE(front.has_value()) << "front window " << (front ? front->windowID : 0);
    }
    EXPECT_TRUE(checked);
    const unsigned long none = None;
    XChangeProperty(display, root, activeAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&none), 1);
    XDestroyWindow(display, focused);
    XDestroyWindow(display, named);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
}

TEST_F(TextIODesktopTest, APacedStreamArrivesInAFewPastes) {
    ownClipboard();
    QProcess* mousepad = startMousepad(QString());
    const auto app = frontmostOf(mousepad, true);
    ASSERT_TRUE(app);

    std::vector<std::chrono::steady_clock::time_point> pasteStarts;
    QStringList batches;
    const TextReplacementService service(
        [&](QString text) -> QCoro::Task<PasteOutcome> {
            pasteStarts.push_back(std::chrono::steady_clock::now());
            batches << text;
            return firstPaste(text);
        },
        [&](QString text) -> QCoro::Task<void> {
            pasteStarts.push_back(std::chrono::steady_clock::now());
            batches << text;
            return root().clipboardTransactionService().paste(text);
        });
    int failures = 0;
    auto stream = service.makeStream({}, [&](std::exception_ptr) { ++failures; });
    const QStringList pieces = {QStringLiteral("One "),   QStringLiteral("two "),   QStringLiteral("three "),
                                QStringLiteral("four "),  QStringLiteral("five "),  QStringLiteral("six "),
                                QStringLiteral("seven "), QStringLiteral("eight "), QStringLiteral("nine "),
                                QStringLiteral("ten.")};
    for (const QString& piece : pieces) {
        stream->append(piece);
        test::spin(120ms);
    }
    test::run(stream->finish());
    stream->cancel();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
    EXPECT_EQ(batches.join(QString()), pieces.join(QString()));
    EXPECT_EQ(batches.front(), pieces.front());
    EXPECT_LT(batches.size(), pieces.size());
    for (size_t i = 1; i < pasteStarts.size(); ++i) {
        EXPECT_GE(pasteStarts[i] - pasteStarts[i - 1], service.minimumPasteInterval()) << "paste " << i;
    }
    EXPECT_TRUE(test::waitUntil(
        [&] { return accessibleTextOf(app->processIdentifier).contains(pieces.join(QString())); }, 5s))
        << accessibleTextOf(app->processIdentifier).toStdString();
    expectUserClipboardBack();
}

// Mousepad takes the first paste, then hangs (stopped) with its window still in front: the
// later paste's chord reaches nobody who asks for the text, and the program's own stream
// keeps the rest as not applied instead of counting it as pasted.
TEST_F(TextIODesktopTest, TextAHungTargetNeverTookIsKeptAsUnapplied) {
    ownClipboard();
    QProcess* mousepad = startMousepad(QString());
    const auto app = frontmostOf(mousepad, true);
    ASSERT_TRUE(app);

    int failures = 0;
    auto stream = root().textReplacementService().makeStream({}, [&](std::exception_ptr) { ++failures; });
    stream->append(QStringLiteral("Hello "));
    ASSERT_TRUE(test::waitUntil([&] { return stream->outcome() && !stream->isPasting(); }, 10s));
    ASSERT_EQ(stream->outcome(), PasteOutcome::consumed);
    ASSERT_TRUE(test::waitUntil(
        [&] { return accessibleTextOf(app->processIdentifier).contains(QStringLiteral("Hello ")); }, 5s));

    const auto pid = static_cast<pid_t>(mousepad->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stream->append(QStringLiteral("dear "));
    test::spin(100ms);
    stream->append(QStringLiteral("world."));
    test::run(stream->finish());
    stream->cancel();
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
    EXPECT_EQ(stream->text(), QStringLiteral("Hello dear world."));
    EXPECT_EQ(stream->unappliedText(), QStringLiteral("dear world."));
    EXPECT_EQ(failures, 1);
    expectUserClipboardBack();
    // Awake again, the target has none of it: what the owner shows is all the user has.
    ASSERT_TRUE(test::waitUntil(
        [&] { return accessibleTextOf(app->processIdentifier).contains(QStringLiteral("Hello ")); }, 10s));
    EXPECT_FALSE(accessibleTextOf(app->processIdentifier).contains(QStringLiteral("dear")));
}

// A requestor of the clipboard on a display connection of its own (in this process, so of this
// process's id), asking with the time it names.
class ClipboardRequestor {
public:
    ClipboardRequestor() : m_display(XOpenDisplay(nullptr)) {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(m_display, m_window, PropertyChangeMask);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_property = XInternAtom(m_display, "QUORVANE_TEST_REQUEST", False);
    }
    ~ClipboardRequestor() {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    ClipboardRequestor(const ClipboardRequestor&) = delete;
    ClipboardRequestor& operator=(const ClipboardRequestor&) = delete;

    // The server's time now, from a property change.
    Time now() {
        XChangeProperty(m_display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        do {
            XNextEvent(m_display, &event);
        } while (event.type != PropertyNotify);
        return event.xproperty.time;
    }

    // The UTF8_STRING the owner hands out for a request at `time`; none when it refuses.
    std::optional<QByteArray> ask(Time time) {
        XConvertSelection(m_display, m_clipboard, XInternAtom(m_display, "UTF8_STRING", False), m_property,
                          m_window, time);
        XFlush(m_display);
        XEvent event;
        // The owner is this process's clipboard: its event loop must run to answer.
        const bool answered = test::waitUntil(
            [&] { return XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event) == True; }, 3s);
        EXPECT_TRUE(answered) << "no answer";
        if (!answered || event.xselection.property == None) {
            return std::nullopt;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        if (data) {
            XFree(data);
        }
        return bytes;
    }

private:
    Display* m_display;
    Window m_window = None;
    Atom m_clipboard = None;
    Atom m_property = None;
};

// Put back after a paste chord, the user's clipboard refuses what the target asks for with a key
// press from before (the chord it took up late), and for a while what it asks for without naming a
// time; a later request, or one of another process, gets the user's contents. (That the stale
// paste of a real editor gets nothing is the hung-editor program test's.)
TEST_F(TextIODesktopTest, ARestoredClipboardRefusesTheTargetsRequestsFromBeforeIt) {
    X11Pasteboard& board = dynamic_cast<X11Pasteboard&>(root().pasteboard());
    const std::vector<PasteboardItem> items{
        PasteboardItem{{{QStringLiteral("UTF8_STRING"), "user's words"}}}};
    const std::optional<QByteArray> served("user's words");
    const std::int64_t ownPid = QCoreApplication::applicationPid();
    ClipboardRequestor requestor;
    const Time beforeTheRestore = requestor.now();
    test::spin(20ms);

    ASSERT_TRUE(board.restoreItems(items, PasteboardStaleRequests{ownPid, 60s}));
    EXPECT_EQ(requestor.ask(beforeTheRestore), std::nullopt);
    // Refused by the program alone: the toolkit refuses none that names no time.
    EXPECT_EQ(requestor.ask(CurrentTime), std::nullopt);
    EXPECT_EQ(requestor.ask(requestor.now()), served);

    ASSERT_TRUE(board.restoreItems(items, PasteboardStaleRequests{ownPid, 0ms}));
    EXPECT_EQ(requestor.ask(CurrentTime), served);

    // Another process's requests are refused, not this one's.
    ASSERT_TRUE(board.restoreItems(items, PasteboardStaleRequests{ownPid + 1, 60s}));
    EXPECT_EQ(requestor.ask(CurrentTime), served);

    // A plain write refuses nothing.
    ASSERT_TRUE(board.restoreItems(items, PasteboardStaleRequests{ownPid, 60s}));
    ASSERT_TRUE(board.writeItems(items));
    EXPECT_EQ(requestor.ask(CurrentTime), served);
}

// A password manager's copy is marked secret: the program reads the mark and nothing else, and
// after a paste leaves the clipboard empty rather than holding the secret past the manager's
// clear timer.
TEST_F(TextIODesktopTest, APasswordManagersSecretIsNeitherReadNorPutBack) {
    QStringList arguments;
    for (const auto& [type, data] : {std::pair<QString, QByteArray>{QStringLiteral("UTF8_STRING"), "hunter2"},
                                     {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}) {
        const QString path = dir.filePath(type);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        arguments << type + QLatin1Char('=') + path;
    }
    QProcess* manager = launch(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), arguments);
    ASSERT_TRUE(test::waitUntil([&] { return manager->canReadLine(); }, 5s));
    ASSERT_EQ(manager->readLine().trimmed(), QByteArray("ready"));
    X11Pasteboard server;
    const std::vector<PasteboardItem> mark{
        PasteboardItem{{{QStringLiteral("x-kde-passwordManagerHint"), "secret"}}}};
    EXPECT_EQ(test::run(server.readItems({})), mark);

    QProcess* target = startQtTarget(QStringLiteral("start "), QStringLiteral("6,6"), true);
    ASSERT_TRUE(frontmostOf(target, true));
    EXPECT_EQ(test::run(root().clipboardTransactionService().pasteIfFocusAllows(QStringLiteral("PASTED"))),
              PasteOutcome::consumed);
    EXPECT_TRUE(test::waitUntil([&] { return reported() == QStringLiteral("start PASTED"); }, 5s));
    EXPECT_EQ(root().pasteboard().ownerProcessIdentifier(PasteboardSelection::clipboard), std::nullopt);
    EXPECT_EQ(test::run(server.readItems({})), std::vector<PasteboardItem>{});
}

// A window without accessibility whose selection is its primary selection: the copy road reads
// that, posts no key, and the user's clipboard never changes hands.
TEST_F(TextIODesktopTest, ASelectionTheTargetPublishedIsCopiedWithoutAChord) {
    QProcess* owner = ownClipboard();
    QProcess* target = startQtTarget(QStringLiteral("all of these words"), QStringLiteral("0,0"), false);
    const auto app = frontmostOf(target, false);
    ASSERT_TRUE(app);
    keys({QStringLiteral("Control_L+a")});
    Pasteboard& board = root().pasteboard();
    ASSERT_TRUE(test::waitUntil(
        [&] { return board.ownerProcessIdentifier(PasteboardSelection::primary) == target->processId(); },
        5s));
    const std::int64_t before = board.changeCount();
    const FocusedElementSnapshot snapshot = test::run(root().selectionCaptureService().captureSelection(app));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("all of these words"));
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(board.ownerProcessIdentifier(PasteboardSelection::clipboard), owner->processId());
}

} // namespace
} // namespace quorvane
