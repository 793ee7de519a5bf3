// Capture and replacement against a real word processor (LibreOffice Writer, GTK front end)
// showing a document of three paragraphs. Writer makes each paragraph an accessible object of
// its own, which holds only its part of a selection that crosses paragraphs. Needs the services
// of scripts/with-test-services.
#include "../shell/ShellDesktopSupport.h"
#include "composition/CompositionRoot.h"
#include "platform/Pasteboard.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/atspi/AtSpiClient.h"
#include "support/composition/SharedCompositionRoot.h"
#include "support/textio/UserClipboardOwner.h"
#include "support/x11/XTestKeys.h"
#include "textio/AccessibilityTextService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

CompositionRoot& root() {
    return test::sharedCompositionRoot();
}

const QString wordProcessor = QStringLiteral("soffice");
const QStringList paragraphTexts{QStringLiteral("Alpha bravo charlie delta"),
                                 QStringLiteral("Echo foxtrot golf hotel"),
                                 QStringLiteral("India juliet kilo lima")};

using Selection = std::pair<std::int64_t, std::int64_t>;

// The process of group `group` whose command is `name` (the launcher script starts the real
// program as a child).
std::optional<std::int64_t> processInGroup(pid_t group, const QString& name) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber || ::getpgid(pid) != group) {
            continue;
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) {
            return pid;
        }
    }
    return std::nullopt;
}

class WordProcessorCaptureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .programs = {wordProcessor});
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(client().start());
        startWordProcessor();
    }

    void TearDown() override {
        if (office) {
            ::kill(-static_cast<pid_t>(office->processId()), SIGKILL);
            office->waitForFinished(5000);
            office.reset();
        }
        userClipboard.reset();
    }

    static AccessibilityClient& client() { return root().accessibilityClient(); }

    // A flat document: three plain paragraphs in the default paragraph style (and those a case
    // adds, written as `paragraphMarkup` says where their text is not plain).
    QString writeDocument() {
        const QString path = dir.filePath(QStringLiteral("letter.fodt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QString body;
        for (const QString& text : documentParagraphs) {
            body += QStringLiteral("<text:p>%1</text:p>\n").arg(paragraphMarkup.value(text, text));
        }
        file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
%1</office:text></office:body></office:document>
)")
                       .arg(body)
                       .toUtf8());
        return path;
    }

    // A fresh user profile that opens the document without first-start dialogs or notices, and
    // keeps the text as typed (no autocorrection or word completion).
    QString writeProfile() {
        const QString profile = dir.filePath(QStringLiteral("profile"));
        EXPECT_TRUE(QDir().mkpath(profile + QStringLiteral("/user")));
        QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        auto item = [](const char* path, const char* name, const char* value) {
            return QStringLiteral(
                       R"(<item oor:path="%1"><prop oor:name="%2" oor:op="fuse"><value>%3</value></prop></item>)")
                       .arg(QLatin1String(path), QLatin1String(name), QLatin1String(value)) +
                   QLatin1Char('\n');
        };
        QString items;
        items += item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
        items += item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
        items += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "99.9");
        items += item("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true");
        items += item("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false");
        items += item("/org.openoffice.Office.Writer/AutoFunction/Completion", "Enable", "false");
        items += item("/org.openoffice.Office.Common/Save/Document", "AutoSave", "false");
        settings.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
%1</oor:items>
)")
                           .arg(items)
                           .toUtf8());
        return profile;
    }

    void startWordProcessor() {
        const QString documentFile = writeDocument();
        const QString profile = writeProfile();
        office = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The GTK front end bridges Writer's accessible tree to the desktop's bus.
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
        environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        office->setProcessEnvironment(environment);
        office->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own: the launcher and the office process end together.
        office->setChildProcessModifier([] { ::setpgid(0, 0); });
        office->start(wordProcessor,
                      {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                       documentFile});
        ASSERT_TRUE(office->waitForStarted(5000));
        const auto group = static_cast<pid_t>(office->processId());
        // A cold start of the office suite under a loaded machine takes a while.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto front = root().windowSystem().frontmostApplication();
                const auto officePid = processInGroup(group, QStringLiteral("soffice.bin"));
                if (!front || !officePid || front->processIdentifier != *officePid || !front->windowTitle ||
                    !front->windowTitle->startsWith(QStringLiteral("letter"))) {
                    return false;
                }
                pid = *officePid;
                return true;
            },
            120s))
            << office->readAll().toStdString();
        findParagraphs();
    }

    // The paragraph objects of the document, found from the paragraph that has the focus
    // (the caret starts in the first one).
    void findParagraphs() {
        std::optional<AccessibleObjectRef> first;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto last = client().lastFocusedElement();
                if (!last || last->processIdentifier != pid) {
                    return false;
                }
                const auto state = test::run(client().readText(last->object, 2s));
                if (state && state->text == paragraphTexts.front()) {
                    first = last->object;
                }
                return first.has_value();
            },
            30s))
            << "no focus in the first paragraph";
        document = atSpi.parentOf(*first);
        ASSERT_TRUE(document);
        // Writer shows the paragraphs in view (here the document's start) as objects.
        const QStringList shown = texts();
        ASSERT_GE(shown.size(), paragraphTexts.size());
        ASSERT_EQ(documentParagraphs.mid(0, shown.size()), shown);
    }

    std::vector<AccessibleObjectRef> paragraphs() { return atSpi.childrenOf(*document); }

    QStringList texts() {
        QStringList seen;
        for (const AccessibleObjectRef& child : paragraphs()) {
            const auto state = test::run(client().readText(child, 2s));
            seen << (state ? state->text : QStringLiteral("<no text>"));
        }
        return seen;
    }

    // Each paragraph's selections, as its own accessible text reports them.
    std::vector<std::vector<Selection>> selections() {
        std::vector<std::vector<Selection>> seen;
        for (const AccessibleObjectRef& child : paragraphs()) {
            const auto state = test::run(client().readText(child, 2s));
            std::vector<Selection> own;
            for (const Selection& s : state ? state->selections : std::vector<Selection>{}) {
                if (s.first != s.second) {
                    own.push_back(s);
                }
            }
            seen.push_back(own);
        }
        return seen;
    }

    static std::string describe(const std::vector<std::vector<Selection>>& all) {
        std::string text;
        for (const auto& own : all) {
            text += "[";
            for (const Selection& s : own) {
                text += " " + std::to_string(s.first) + "-" + std::to_string(s.second);
            }
            text += " ]";
        }
        return text;
    }

    // Posts key steps, then waits until the paragraphs show the selection they make.
    void selectWithKeys(const QStringList& steps, const std::vector<std::vector<Selection>>& expected) {
        test::x11::XTestKeys keys;
        ASSERT_TRUE(keys.steps(steps));
        std::vector<std::vector<Selection>> seen;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                seen = selections();
                return seen == expected;
            },
            5s))
            << describe(seen);
    }

    static QStringList repeated(const QString& key, int times) {
        QStringList steps;
        for (int i = 0; i < times; ++i) {
            steps << key;
        }
        return steps;
    }

    RunningApplication officeApplication() {
        const auto front = root().windowSystem().frontmostApplication();
        return RunningApplication{pid, front ? front->bundleIdentifier : std::nullopt};
    }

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

    // The accessibility capture alone reads exactly `expected` or leaves it to the copy; it
    // never takes one paragraph's part for the whole. Returns whether it read it.
    bool expectAccessibilityReadsAllOrNothing(const QString& expected) {
        try {
            const FocusedElementSnapshot snapshot =
                test::run(root().accessibilityTextService().captureFocusedElement(officeApplication(),
                                                                                  std::nullopt, true, false));
            EXPECT_EQ(snapshot.selectedText, expected) << snapshot.selectedText.left(80).toStdString();
            return true;
        } catch (const AccessibilityTextServiceError& error) {
            EXPECT_EQ(error.code(), AccessibilityTextServiceErrorCode::selectedTextUnavailable);
            return false;
        }
    }

    test::AtSpiClient atSpi;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> office;
    std::unique_ptr<test::UserClipboardOwner> userClipboard;
    std::int64_t pid = 0;
    std::optional<AccessibleObjectRef> document;
    QStringList documentParagraphs = paragraphTexts;
    // The document's markup of a paragraph whose accessible text is the key.
    QHash<QString, QString> paragraphMarkup;
};

// From the start of the first paragraph, `right` steps to the selection's anchor, then `extend`
// steps with Shift held (negative: to the left).
QStringList selectionSteps(int anchor, int extend) {
    QStringList steps{QStringLiteral("Control_L+Home")};
    for (int i = 0; i < anchor; ++i) {
        steps << QStringLiteral("Right");
    }
    steps << QStringLiteral("+Shift_L");
    for (int i = 0; i < std::abs(extend); ++i) {
        steps << (extend > 0 ? QStringLiteral("Right") : QStringLiteral("Left"));
    }
    steps << QStringLiteral("-Shift_L");
    return steps;
}

// Offsets in the document as the caret walks it: each paragraph's end counts one step.
constexpr int charlie = 12;                     // "charlie" in the first paragraph
constexpr int afterFoxtrot = 25 + 1 + 12;       // after "foxtrot" in the second
constexpr int afterIndia = 25 + 1 + 23 + 1 + 5; // after "India" in the third

// Selections that reach a paragraph's edge: the capture reads the whole selection across the
// paragraphs, forwards and backwards; where it may not walk that far it leaves the selection to
// the copy, which gives all of it too. Never one paragraph's part.
TEST_F(WordProcessorCaptureDesktopTest, ASelectionAcrossParagraphsIsCapturedWhole) {
    struct Case {
        const char* name;
        int anchor;
        int extend;
        std::vector<std::vector<Selection>> shown;
        QString expected;
    };
    const Case cases[] = {
        {"forwards into the second",
         charlie,
         afterFoxtrot - charlie,
         {{{12, 25}}, {{0, 12}}, {}},
         QStringLiteral("charlie delta\nEcho foxtrot")},
        {"backwards into the first",
         afterFoxtrot,
         charlie - afterFoxtrot,
         {{{12, 25}}, {{0, 12}}, {}},
         QStringLiteral("charlie delta\nEcho foxtrot")},
        {"over the whole second into the third",
         charlie,
         afterIndia - charlie,
         {{{12, 25}}, {{0, 23}}, {{0, 5}}},
         QStringLiteral("charlie delta\nEcho foxtrot golf hotel\nIndia")},
        {"up to the first one's end only", 20, 5, {{{20, 25}}, {}, {}}, QStringLiteral("delta")},
    };
    AccessibilityTextService& accessibility = root().accessibilityTextService();
    const int objectLimit = accessibility.selectionMaxObjects;
    ownClipboard();
    // Writer answers for every paragraph, so with the usual limit the accessible text gives the
    // selection; with a walk of one object the part in the focused paragraph is not enough.
    for (const bool walksParagraphs : {true, false}) {
        SCOPED_TRACE(walksParagraphs ? "across paragraphs" : "one object only");
        accessibility.selectionMaxObjects = walksParagraphs ? objectLimit : 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            selectWithKeys(selectionSteps(c.anchor, c.extend), c.shown);
            EXPECT_EQ(expectAccessibilityReadsAllOrNothing(c.expected), walksParagraphs);
            const FocusedElementSnapshot snapshot =
                test::run(root().selectionCaptureService().captureSelection(officeApplication()));
            EXPECT_EQ(snapshot.selectedText, c.expected);
            EXPECT_EQ(snapshot.targetProcessIdentifier, pid);
            expectUserClipboardBack();
        }
    }
    accessibility.selectionMaxObjects = objectLimit;
    EXPECT_EQ(paragraphTexts, texts());
}

// The rewrite of a selection across two paragraphs replaces all of it, in pieces as a stream
// delivers them: the two paragraphs become one, the third stays as it was.
TEST_F(WordProcessorCaptureDesktopTest, TheRewriteReplacesTheWholeSelection) {
    ownClipboard();
    selectWithKeys(selectionSteps(charlie, afterFoxtrot - charlie), {{{12, 25}}, {{0, 12}}, {}});
    const FocusedElementSnapshot snapshot =
        test::run(root().selectionCaptureService().captureSelection(officeApplication()));
    ASSERT_EQ(snapshot.selectedText, QStringLiteral("charlie delta\nEcho foxtrot"));

    int failures = 0;
    auto stream = root().textReplacementService().makeStream({}, [&](std::exception_ptr) { ++failures; });
    for (const QString& piece : {QStringLiteral("new "), QStringLiteral("words")}) {
        stream->append(piece);
        test::spin(100ms);
    }
    test::run(stream->finish());
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
    EXPECT_TRUE(stream->unappliedText().isEmpty());

    const QStringList expected{QStringLiteral("Alpha bravo new words golf hotel"), paragraphTexts[2]};
    QStringList seen;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            seen = texts();
            return seen == expected;
        },
        10s))
        << seen.join(QStringLiteral(" | ")).toStdString();
    expectUserClipboardBack();
    stream->cancel();
}

// The three paragraphs and then many more than a screen shows.
class WordProcessorLongDocumentDesktopTest : public WordProcessorCaptureDesktopTest {
protected:
    void SetUp() override {
        for (int i = 1; i <= 80; ++i) {
            documentParagraphs << QStringLiteral("Filler paragraph number %1").arg(i);
        }
        WordProcessorCaptureDesktopTest::SetUp();
    }
};

// Writer gives objects only to the paragraphs in view: a selection longer than the screen is
// read whole or copied, never cut where the objects end.
TEST_F(WordProcessorLongDocumentDesktopTest, ASelectionLongerThanTheScreenIsCapturedWhole) {
    ownClipboard();
    test::x11::XTestKeys keys;
    QStringList steps{QStringLiteral("Control_L+Home")};
    steps << QStringList(charlie, QStringLiteral("Right")) << QStringLiteral("Control_L+Shift_L+End");
    ASSERT_TRUE(keys.steps(steps));
    const QString last = documentParagraphs.back();
    // The view follows the caret to the document's end; the first paragraph is out of view.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto focused = client().lastFocusedElement();
            const auto state = focused ? test::run(client().readText(focused->object, 2s)) : std::nullopt;
            return state && state->text == last && !texts().contains(paragraphTexts.front()) &&
                   state->selections == std::vector<Selection>{{0, last.size()}};
        },
        10s));
    QString expected = documentParagraphs.join(QLatin1Char('\n')).mid(charlie);
    expectAccessibilityReadsAllOrNothing(expected);
    const FocusedElementSnapshot snapshot =
        test::run(root().selectionCaptureService().captureSelection(officeApplication()));
    EXPECT_EQ(snapshot.selectedText, expected) << snapshot.selectedText.left(80).toStdString();
    expectUserClipboardBack();
}

// A fourth paragraph with a picture in its line, which Writer shows as a placeholder that no
// link leads from: a selection over it is never read with the placeholder in it, and the copy
// takes the words instead.
class WordProcessorPictureDesktopTest : public WordProcessorCaptureDesktopTest {
protected:
    void SetUp() override {
        documentParagraphs << pictureParagraph;
        paragraphMarkup.insert(
            pictureParagraph,
            QStringLiteral(R"(Mike <draw:frame text:anchor-type="as-char" svg:width="0.4cm" )"
                           R"(svg:height="0.4cm"><draw:image><office:binary-data>%1)"
                           R"(</office:binary-data></draw:image></draw:frame> november)")
                .arg(QLatin1String(pngBase64)));
        WordProcessorCaptureDesktopTest::SetUp();
    }
    const QString pictureParagraph = QStringLiteral("Mike \uFFFC november");
    static constexpr const char* pngBase64 = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8D"
                                             "AwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";
};

TEST_F(WordProcessorPictureDesktopTest, APictureInTheSelectionLeavesItToTheCopy) {
    ownClipboard();
    // The fourth paragraph, all of it.
    QStringList steps{QStringLiteral("Control_L+End"), QStringLiteral("Home"), QStringLiteral("+Shift_L"),
                      QStringLiteral("End"), QStringLiteral("-Shift_L")};
    selectWithKeys(steps, {{}, {}, {}, {{0, pictureParagraph.size()}}});
    try {
        const FocusedElementSnapshot snapshot =
            test::run(root().accessibilityTextService().captureFocusedElement(officeApplication(),
                                                                              std::nullopt, true, false));
        ADD_FAILURE() << "read " << snapshot.selectedText.toStdString();
    } catch (const AccessibilityTextServiceError& error) {
        EXPECT_EQ(error.code(), AccessibilityTextServiceErrorCode::selectedTextUnavailable);
    }
    const FocusedElementSnapshot snapshot =
        test::run(root().selectionCaptureService().captureSelection(officeApplication()));
    EXPECT_FALSE(snapshot.selectedText.contains(QChar(0xFFFC)));
    EXPECT_TRUE(snapshot.selectedText.startsWith(QStringLiteral("Mike ")))
        << snapshot.selectedText.toStdString();
    EXPECT_TRUE(snapshot.selectedText.endsWith(QStringLiteral(" november")))
        << snapshot.selectedText.toStdString();
    EXPECT_FALSE(snapshot.selectedRange.has_value());
    expectUserClipboardBack();
}

} // namespace
} // namespace quorvane
