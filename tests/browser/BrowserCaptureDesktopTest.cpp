// Capture and replacement against a real web browser (Firefox) showing a local page: a plain
// contenteditable and a text area with characters outside the BMP, a rich-text editor made of
// paragraphs, page text and a password field. The browser pads each such character with a
// U+FEFF in its accessible text, and the rich editor and the document stand for their
// paragraphs with U+FFFC placeholders. Needs the services of scripts/with-test-services.
#include "../shell/ShellDesktopSupport.h"
#include "composition/CompositionRoot.h"
#include "platform/Pasteboard.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/atspi/AtSpiClient.h"
#include "support/composition/SharedCompositionRoot.h"
#include "support/textio/UserClipboardOwner.h"
#include "support/x11/XTestKeys.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardTransactionService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <thread>
#include <unistd.h>
// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

CompositionRoot& root() {
    return test::sharedCompositionRoot();
}

const QString browserProgram = QStringLiteral("firefox-esr");
const QString plainText = QStringLiteral("Please rewrite \U0001F600 these friendly words today \U0001F389");
const QString firstParagraph = QStringLiteral("First paragraph here");
const QString secondParagraph = QStringLiteral("Second paragraph words");
const QString pageText = QStringLiteral("Plain page words stay here");

// The user's clipboard before each capture or paste.

QString withoutPadding(QString text) {
    return text.remove(QChar(0xFEFF));
}

// `count` clicks of the left button at `point`, as fast as a user's double or triple click.
bool clickTimes(QPoint point, int count) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(60ms);
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(30ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(40ms);
    }
    XCloseDisplay(display);
    return true;
}

class BrowserCaptureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .programs = {browserProgram});
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(client().start());
        startBrowser();
    }

    void TearDown() override {
        if (browser) {
            // The browser's content processes share its process group.
            ::kill(-static_cast<pid_t>(browser->processId()), SIGKILL);
            browser->waitForFinished(5000);
            browser.reset();
        }
        userClipboard.reset();
    }

    static AccessibilityClient& client() { return root().accessibilityClient(); }

    QString writePage() {
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QString page = QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Capture page</title>
<style>
body { font: 22px sans-serif; margin: 30px; }
.editor { border: 1px solid #888; padding: 10px; margin-bottom: 30px; }
</style></head>
<body>
<div class="editor" contenteditable="true" aria-label="Plain editor">%1</div>
<textarea class="editor" aria-label="Text area" cols="50" rows="2">%1</textarea>
<div class="editor" contenteditable="true" aria-label="Rich editor"><p>%2</p><p>%3</p></div>
<p aria-label="Page text">%4</p>
<input type="password" aria-label="Password" value="hunter2 secret">
</body></html>
)")
                                 .arg(plainText, firstParagraph, secondParagraph, pageText);
        file.write(page.toUtf8());
        return path;
    }

    // A fresh profile that opens only the page: no first-run pages, no network chatter.
    QString writeProfile() {
        const QString profile = dir.filePath(QStringLiteral("profile"));
        EXPECT_TRUE(QDir().mkpath(profile));
        QFile prefs(QDir(profile).filePath(QStringLiteral("user.js")));
        EXPECT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.startup.homepage", "about:blank");
user_pref("browser.newtabpage.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.normandy.enabled", false);
user_pref("browser.translations.enable", false);
user_pref("extensions.pocket.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("general.smoothScroll", false);
)");
        return profile;
    }

    void startBrowser() {
        const QString page = writePage();
        const QString profile = writeProfile();
        browser = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Gecko exposes its accessible tree only when told assistive technology runs.
        environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        browser->setProcessEnvironment(environment);
        browser->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, so the content processes end with it.
        browser->setChildProcessModifier([] { ::setpgid(0, 0); });
        browser->start(browserProgram,
                       {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                        QStringLiteral("--profile"), profile, QUrl::fromLocalFile(page).toString()});
        ASSERT_TRUE(browser->waitForStarted(5000));
        pid = browser->processId();
        // A cold start of the browser under a loaded machine takes a while.
        ASSERT_TRUE(atSpi.waitFor(pid, QStringLiteral("Page text"), 90s)) << browser->readAll().toStdString();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto front = root().windowSystem().frontmostApplication();
                return front && front->processIdentifier == pid && front->windowTitle &&
                       front->windowTitle->startsWith(QStringLiteral("Capture page"));
            },
            30s));
    }

    std::optional<QRect> rectOf(const QString& name) {
        const auto found = atSpi.waitFor(pid, name, 10s);
        return found ? std::optional<QRect>(found->extents) : std::nullopt;
    }

    // Clicks into the element named `name` until the browser announces the focus in it, with
    // `text` as its text when given (the page may still be settling after its load).
    std::optional<AccessibleObjectRef> focusElement(const QString& name, std::optional<QString> text) {
        std::optional<AccessibleObjectRef> focused;
        const auto rect = rectOf(name);
        EXPECT_TRUE(rect) << name.toStdString();
        if (!rect) {
            return focused;
        }
        for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
            clickTimes(rect->center(), 1);
            test::waitUntil(
                [&] {
                    const auto last = client().lastFocusedElement();
                    if (!last || last->processIdentifier != pid) {
                        return false;
                    }
                    if (atSpi.nameOf(last->object) != name) {
                        return false;
                    }
                    if (!text) {
                        focused = last->object;
                    } else if (const auto state = test::run(client().readText(last->object, 2s));
                               state && withoutPadding(state->text) == *text) {
                        focused = last->object;
                    }
                    return focused.has_value();
                },
                5s);
        }
        EXPECT_TRUE(focused) << "no focus in " << name.toStdString();
        return focused;
    }

    // Posts key steps, then waits until the element's selection is the one they make: the
    // browser's accessible tree follows its pages a moment later.
    void selectWithKeys(const AccessibleObjectRef& element, const QStringList& steps,
                        std::pair<std::int64_t, std::int64_t> selection) {
        test::x11::XTestKeys keys;
        ASSERT_TRUE(keys.steps(steps));
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto state = test::run(client().readText(element, 2s));
                seen = state ? state->selections : decltype(seen){};
                return seen.size() == 1 && seen.front() == selection;
            },
            5s))
            << (seen.empty() ? std::string("no selection")
                             : "selection " + std::to_string(seen.front().first) + "-" +
                                   std::to_string(seen.front().second));
    }

    QStringList repeated(const QString& key, int times) {
        QStringList steps;
        for (int i = 0; i < times; ++i) {
            steps << key;
        }
        return steps;
    }

    RunningApplication browserApplication() {
        const auto front = root().windowSystem().frontmostApplication();
        return RunningApplication{pid, front ? front->bundleIdentifier : std::nullopt};
    }

    // Another application owns the clipboard with the user's own text.
    void ownClipboard() {
        userClipboard =
            std::make_unique<test::UserClipboardOwner>(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), dir.path());
        userClipboard->start();
    }

    // Read by a pasteboard of its own, as another application would: the program's own answers
    // from what it remembers writing.
    static void expectUserClipboardBack() {
        X11Pasteboard server;
        test::UserClipboardOwner::expectBack(server);
    }

    // The focused element of the browser reports its selection as `placeholders` placeholders.
    void expectPlaceholderSelection(int placeholders = 1) {
        const auto focused = client().lastFocusedElement();
        ASSERT_TRUE(focused);
        const auto state = test::run(client().readText(focused->object, 2s));
        ASSERT_TRUE(state);
        ASSERT_EQ(state->selections.size(), 1u);
        const auto [start, end] = state->selections.front();
        EXPECT_EQ(test::run(client().textBetween(focused->object, start, end, 2s)),
                  std::optional(QString(placeholders, QChar(0xFFFC))));
    }

    // The accessibility capture alone reads the real words behind the placeholders, with the
    // range and text of the paragraph when the selection lies inside one; then the program's
    // capture gives the same words without the clipboard ever changing hands.
    void expectReadThroughPlaceholders(const QString& expected, std::optional<TextRange> range,
                                       std::optional<QString> fullText) {
        try {
            const FocusedElementSnapshot snapshot =
                test::run(root().accessibilityTextService().captureFocusedElement(browserApplication(),
                                                                                  std::nullopt, true, false));
            EXPECT_EQ(snapshot.selectedText, expected);
            EXPECT_EQ(snapshot.selectedRange, range);
            EXPECT_EQ(snapshot.fullText, fullText);
        } catch (const AccessibilityTextServiceError& error) {
            ADD_FAILURE() << "accessibility read nothing, error " << int(error.code());
        }
        Pasteboard& board = root().pasteboard();
        const std::int64_t before = board.changeCount();
        const FocusedElementSnapshot snapshot =
            test::run(root().selectionCaptureService().captureSelection(browserApplication()));
        EXPECT_EQ(snapshot.selectedText, expected);
        EXPECT_EQ(snapshot.selectedRange, range);
        EXPECT_EQ(snapshot.targetProcessIdentifier, pid);
        EXPECT_EQ(board.changeCount(), before);
        EXPECT_EQ(board.ownerProcessIdentifier(PasteboardSelection::clipboard), userClipboard->processId());
        expectUserClipboardBack();
    }

    test::AtSpiClient atSpi;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> browser;
    std::unique_ptr<test::UserClipboardOwner> userClipboard;
    std::int64_t pid = 0;
};

// Selections beside and across the character outside the BMP come from the accessible text
// itself, without the padding and with UTF-16 ranges of the real text.
TEST_F(BrowserCaptureDesktopTest, ThePlainEditorGivesTheWordsAndTheRangeAroundAnEmoji) {
    struct Case {
        const char* name;
        int caretSteps;
        int selectedSteps;
        // The browser's own offsets of the selection (the padding counts).
        std::pair<std::int64_t, std::int64_t> accessibleSelection;
        QString expected;
        TextRange range;
    };
    const Case cases[] = {
        {"after the emoji", 17, 14, {18, 32}, QStringLiteral("these friendly"), TextRange{18, 14}},
        {"across the emoji", 15, 7, {15, 23}, QStringLiteral("\U0001F600 these"), TextRange{15, 8}},
        {"up to the emoji", 7, 9, {7, 17}, QStringLiteral("rewrite \U0001F600"), TextRange{7, 10}},
        {"before the emoji", 7, 7, {7, 14}, QStringLiteral("rewrite"), TextRange{7, 7}},
        {"the emoji at the end", 38, 7, {39, 47}, QStringLiteral("today \U0001F389"), TextRange{39, 8}},
    };
    for (const QString& name : {QStringLiteral("Plain editor"), QStringLiteral("Text area")}) {
        SCOPED_TRACE(name.toStdString());
        const auto editor = focusElement(name, plainText);
        ASSERT_TRUE(editor);
        // What the capture has to undo: a U+FEFF after each emoji, counted by the offsets.
        const auto raw = test::run(client().readText(*editor, 2s));
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->text.count(QChar(0xFEFF)), 2);
        EXPECT_EQ(raw->characterCount, plainText.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QStringList steps{QStringLiteral("Control_L+Home")};
            steps << repeated(QStringLiteral("Right"), c.caretSteps) << QStringLiteral("+Shift_L")
                  << repeated(QStringLiteral("Right"), c.selectedSteps) << QStringLiteral("-Shift_L");
            selectWithKeys(*editor, steps, c.accessibleSelection);
            const FocusedElementSnapshot snapshot =
                test::run(root().selectionCaptureService().captureSelection(browserApplication()));
            EXPECT_EQ(snapshot.selectedText, c.expected);
            // A range is known only when the accessible text gave the selection (not the copy).
            EXPECT_EQ(snapshot.selectedRange, c.range);
            EXPECT_EQ(snapshot.fullText, plainText);
            EXPECT_EQ(snapshot.targetProcessIdentifier, pid);
        }
    }
}

// The rich editor and the document show their paragraphs only as placeholders: what the user
// selected there is read through the paragraphs the placeholders stand for, real words, and
// the copy is not needed.
TEST_F(BrowserCaptureDesktopTest, PlaceholderSelectionsAreReadThroughTheirParagraphs) {
    ownClipboard();
    struct Case {
        const char* name;
        QStringList steps;
        // The element whose own selection shows that the keys have landed: a paragraph of the
        // rich editor, or the editor itself.
        std::optional<int> paragraph;
        std::pair<std::int64_t, std::int64_t> selection;
        QString expected;
        std::optional<TextRange> range;
        std::optional<QString> fullText;
        int placeholders;
    };
    QStringList secondWordSteps{QStringLiteral("Control_L+End"), QStringLiteral("Home"),
                                QStringLiteral("+Shift_L")};
    secondWordSteps << repeated(QStringLiteral("Right"), 6) << QStringLiteral("-Shift_L");
    QStringList lastWordSteps{QStringLiteral("Control_L+End"), QStringLiteral("+Shift_L")};
    lastWordSteps << repeated(QStringLiteral("Left"), 5) << QStringLiteral("-Shift_L");
    QStringList acrossSteps{QStringLiteral("Control_L+Home"), QStringLiteral("End")};
    acrossSteps << repeated(QStringLiteral("Left"), 4) << QStringLiteral("+Shift_L")
                << repeated(QStringLiteral("Right"), 11) << QStringLiteral("-Shift_L");
    const Case cases[] = {
        {"a word at the start of the second paragraph",
         secondWordSteps,
         1,
         {0, 6},
         QStringLiteral("Second"),
         TextRange{0, 6},
         secondParagraph,
         1},
        {"the last word of the editor",
         lastWordSteps,
         1,
         {17, 22},
         QStringLiteral("words"),
         TextRange{17, 5},
         secondParagraph,
         1},
        {"from the end of the first paragraph into the second",
         acrossSteps,
         std::nullopt,
         {0, 2},
         QStringLiteral("here\nSecond"),
         std::nullopt,
         std::nullopt,
         2},
    };
    const auto rich = focusElement(QStringLiteral("Rich editor"), QStringLiteral("\uFFFC\uFFFC"));
    ASSERT_TRUE(rich);
    const auto paragraphs = atSpi.childrenOf(*rich);
    ASSERT_EQ(paragraphs.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectWithKeys(c.paragraph ? paragraphs[*c.paragraph] : *rich, c.steps, c.selection);
        expectPlaceholderSelection(c.placeholders);
        expectReadThroughPlaceholders(c.expected, c.range, c.fullText);
    }
    {
        SCOPED_TRACE("a word of page text, double-clicked");
        const auto rect = rectOf(QStringLiteral("Page text"));
        ASSERT_TRUE(rect);
        // The first word starts at the paragraph's left edge.
        ASSERT_TRUE(clickTimes(QPoint(rect->left() + 12, rect->center().y()), 2));
        // The click focuses the document; the paragraph's own text shows the word selected.
        std::optional<std::pair<std::int64_t, std::int64_t>> selection;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto last = client().lastFocusedElement();
                if (!last || last->processIdentifier != pid) {
                    return false;
                }
                const auto paragraph = atSpi.childNamed(last->object, QStringLiteral("Page text"));
                const auto state = paragraph ? test::run(client().readText(*paragraph, 2s)) : std::nullopt;
                selection = state && state->selections.size() == 1 ? std::optional(state->selections.front())
                                                                   : std::nullopt;
                return selection == std::pair<std::int64_t, std::int64_t>{0, 5};
            },
            5s))
            << (selection ? std::to_string(selection->first) + "-" + std::to_string(selection->second)
                          : std::string("no selection"));
        expectPlaceholderSelection();
        expectReadThroughPlaceholders(QStringLiteral("Plain"), TextRange{0, 5}, pageText);
    }
}

// The rewrite of a captured selection replaces exactly that selection in the page, in pieces as
// a stream delivers them; the rest of the editor's text stays as it was.
TEST_F(BrowserCaptureDesktopTest, TheRewriteReplacesTheSelectionInPlace) {
    struct Case {
        const char* name;
        QString editor;
        QString editorText;
        QStringList steps;
        // The child of the editor whose own text shows the selection, and where.
        std::optional<int> paragraph;
        std::pair<std::int64_t, std::int64_t> selection;
        QString captured;
        QStringList pieces;
    };
    QStringList plainSteps{QStringLiteral("Control_L+Home")};
    plainSteps << repeated(QStringLiteral("Right"), 17) << QStringLiteral("+Shift_L")
               << repeated(QStringLiteral("Right"), 14) << QStringLiteral("-Shift_L");
    QStringList richSteps{QStringLiteral("Control_L+End"), QStringLiteral("Home"),
                          QStringLiteral("+Shift_L")};
    richSteps << repeated(QStringLiteral("Right"), 6) << QStringLiteral("-Shift_L");
    const Case cases[] = {
        {"plain editor, after the emoji",
         QStringLiteral("Plain editor"),
         plainText,
         plainSteps,
         std::nullopt,
         {18, 32},
         QStringLiteral("these friendly"),
         {QStringLiteral("those "), QStringLiteral("kind \U0001F642")}},
        {"rich editor, second paragraph",
         QStringLiteral("Rich editor"),
         QStringLiteral("\uFFFC\uFFFC"),
         richSteps,
         1,
         {0, 6},
         QStringLiteral("Second"),
         {QStringLiteral("The "), QStringLiteral("next")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ownClipboard();
        const auto editor = focusElement(c.editor, c.editorText);
        ASSERT_TRUE(editor);
        const auto children = atSpi.childrenOf(*editor);
        ASSERT_TRUE(!c.paragraph || children.size() > size_t(*c.paragraph));
        selectWithKeys(c.paragraph ? children[*c.paragraph] : *editor, c.steps, c.selection);
        const FocusedElementSnapshot snapshot =
            test::run(root().selectionCaptureService().captureSelection(browserApplication()));
        ASSERT_EQ(snapshot.selectedText, c.captured);

        int failures = 0;
        auto stream = root().textReplacementService().makeStream({}, [&](std::exception_ptr) { ++failures; });
        for (const QString& piece : c.pieces) {
            stream->append(piece);
            test::spin(100ms);
        }
        test::run(stream->finish());
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
        EXPECT_TRUE(stream->unappliedText().isEmpty());

        const QString rewrite = c.pieces.join(QString());
        if (c.editor == QStringLiteral("Plain editor")) {
            QString expected = plainText;
            expected.replace(c.captured, rewrite);
            QString seen;
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const auto state = test::run(client().readText(*editor, 2s));
                    seen = state ? withoutPadding(state->text) : QString();
                    return seen == expected;
                },
                5s))
                << seen.toStdString();
        } else {
            const QStringList expected{firstParagraph, QString(secondParagraph).replace(c.captured, rewrite)};
            QStringList seen;
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    seen.clear();
                    for (const AccessibleObjectRef& child : atSpi.childrenOf(*editor)) {
                        const auto state = test::run(client().readText(child, 2s));
                        seen << (state ? state->text : QString());
                    }
                    return seen == expected;
                },
                5s))
                << seen.join(QStringLiteral(" | ")).toStdString();
        }
        expectUserClipboardBack();
        stream->cancel();
        userClipboard.reset();
    }
}

// A capture that saw no focus event of the browser (it started listening later) finds the
// focused editor by searching the browser's tree, past the browser's own chrome.
TEST_F(BrowserCaptureDesktopTest, WithoutAFocusEventTheTreeSearchFindsTheEditor) {
    const auto editor = focusElement(QStringLiteral("Plain editor"), plainText);
    ASSERT_TRUE(editor);
    QStringList steps{QStringLiteral("Control_L+Home")};
    steps << repeated(QStringLiteral("Right"), 17) << QStringLiteral("+Shift_L")
          << repeated(QStringLiteral("Right"), 14) << QStringLiteral("-Shift_L");
    selectWithKeys(*editor, steps, {18, 32});
    AtSpiAccessibilityClient late;
    ASSERT_TRUE(late.start());
    ASSERT_FALSE(late.lastFocusedElement().has_value());
    AccessibilityTextService service(late, root().windowSystem());
    const FocusedElementSnapshot snapshot =
        test::run(service.captureFocusedElement(browserApplication(), std::nullopt, true, false));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("these friendly"));
    EXPECT_EQ(snapshot.selectedRange, (TextRange{18, 14}));
    EXPECT_EQ(snapshot.fullText, plainText);
}

// A page's password field is neither read nor copied: the capture fails, and the clipboard
// never changes hands.
TEST_F(BrowserCaptureDesktopTest, APasswordFieldIsNeitherReadNorCopied) {
    ownClipboard();
    const auto field = focusElement(QStringLiteral("Password"), std::nullopt);
    ASSERT_TRUE(field);
    const auto description = test::run(client().describe(*field, 2s));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->role, accessible_role::passwordText);
    // All of it selected, as the browser shows it (the offsets of "hunter2 secret").
    selectWithKeys(*field, {QStringLiteral("Control_L+a")}, {0, 14});
    Pasteboard& board = root().pasteboard();
    const std::int64_t before = board.changeCount();
    const auto error = test::thrownBy(
        [&] { test::run(root().selectionCaptureService().captureSelection(browserApplication())); });
    EXPECT_NE(errorAs<SelectionCaptureError>(error), nullptr);
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(board.ownerProcessIdentifier(PasteboardSelection::clipboard), userClipboard->processId());
    expectUserClipboardBack();
}

} // namespace
} // namespace quorvane
