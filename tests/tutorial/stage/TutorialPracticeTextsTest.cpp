// The practice texts are in our own window: capture reads the focused practice editor and
// replacement writes into it, never through the accessibility bus or the clipboard; the panel
// captures from our own process only while a practice run is active.
#include "PanelWindowTestSupport.h"
#include "composition/CompositionRoot.h"
#include "composition/OwnTextFieldCapture.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "support/TestSupport.h"
#include "textio/TextReplacementService.h"
#include "tutorial/OnboardingTutorialPracticeTexts.h"
#include "tutorial/PracticeTextViewRegistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// One registered practice editor and one plain line edit that is left out of the registry, so a
// test can move the focus between the two kinds of field. The registry is declared last and
// therefore destroyed first, while the editor it was given still exists as a child of `window`.
struct PracticeWindow {
    PracticeWindow() {
        auto* layout = new QVBoxLayout(&window);
        editor = new ExactTextEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(editor);
        layout->addWidget(other);
        editor->setText(QStringLiteral("hi team, the launch moves"));
        registry.add(*editor);
        window.show();
        window.activateWindow();
        // Widgets get the keyboard focus only in an active window, so the later setFocus() calls
        // depend on this wait. It is an EXPECT because an ASSERT returns from its function, which
        // a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Sets the anchor at `start` and the caret at the end. On the initial text select(13, 6)
    // covers "launch", with the caret left at 19.
    void select(int start, int length) {
        editor->setFocus();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

    QWidget window;
    ExactTextEdit* editor = nullptr;
    QLineEdit* other = nullptr;
    PracticeTextViewRegistry registry;
};

TEST(TutorialPracticeTexts, CaptureReadsTheFocusedPracticeEditor) {
    PracticeWindow w;
    // The second argument takes over when the focused field is not in the registry, as the
    // "search" part at the end shows.
    const auto capture = practiceTextCapture(w.registry, captureOwnTextField);
    w.select(13, 6);
    const FocusedElementSnapshot snapshot = capture(false);
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("launch"));
    EXPECT_EQ(snapshot.fullText, w.editor->text());
    EXPECT_EQ(snapshot.selectedRange, (TextRange{13, 6}));
    EXPECT_EQ(snapshot.targetProcessIdentifier, QCoreApplication::applicationPid());

    w.select(8, 1); // a space only
    const std::exception_ptr blank = test::thrownBy([&] { capture(false); });
    // std::rethrow_exception needs a non-null pointer, so this has to stop the test. An exception
    // of another type passes the catch below and fails the test by leaving its body.
    ASSERT_TRUE(blank);
    try {
        std::rethrow_exception(blank);
    } catch (const AccessibilityTextServiceError& error) {
        EXPECT_EQ(error.code(), AccessibilityTextServiceErrorCode::selectionEmpty);
    }
    EXPECT_EQ(capture(true).selectedRange, (TextRange{8, 1})) << "voice context takes a caret too";

    // Our other text fields are read the usual way.
    w.other->setText(QStringLiteral("search"));
    w.other->setFocus();
    w.other->selectAll();
    EXPECT_EQ(capture(false).selectedText, QStringLiteral("search"));
}

TEST(TutorialPracticeTexts, InsertionReplacesTheSelectionThenWritesAtTheCaret) {
    PracticeWindow w;
    const auto insert = practiceTextInsertion(w.registry);
    // Covers "hi team". The first insert replaces it and leaves the caret at 5, so the second
    // finds no selection and lands before the comma.
    w.select(0, 7);
    EXPECT_TRUE(insert(QStringLiteral("Hello")));
    EXPECT_TRUE(insert(QStringLiteral(" all")));
    EXPECT_EQ(w.editor->text(), QStringLiteral("Hello all, the launch moves"));
    w.other->setFocus();
    EXPECT_FALSE(insert(QStringLiteral("x"))) << "no practice editor has the focus";
    EXPECT_EQ(w.editor->text(), QStringLiteral("Hello all, the launch moves"));
}

TEST(TutorialPracticeTexts, ReplacementIntoOurOwnTextIsTakenWithoutTheClipboard) {
    QStringList inserted;
    // Plays the part of a practice editor being there or not. Both variables are captured by
    // reference and stand before `root`, so they outlive the callback.
    bool accepts = true;
    CompositionRoot root(ApplicationRuntimeMode::unitTest,
                         CompositionRoot::OwnText{.capture = {}, .insertion = [&](const QString& text) {
                                                      if (accepts) {
                                                          inserted << text;
                                                      }
                                                      return accepts;
                                                  }});
    auto stream = root.textReplacementService().makeStream({}, {});
    stream->append(QStringLiteral("Hello"));
    stream->append(QStringLiteral(" all"));
    test::run(stream->finish());
    EXPECT_EQ(stream->outcome(), PasteOutcome::consumed);
    // Joined before comparing, so the check holds however the stream splits the text into pieces.
    EXPECT_EQ(inserted.join(QString()), QStringLiteral("Hello all"));
    EXPECT_TRUE(stream->unappliedText().isEmpty());

    accepts = false; // no practice editor: the clipboard's way (which the isolated platform refuses)
    auto declined = root.textReplacementService().makeStream({}, {});
    declined->append(QStringLiteral("x"));
    test::run(declined->finish());
    EXPECT_NE(declined->outcome(), PasteOutcome::consumed);
}

TEST(TutorialPracticeTexts, PanelCapturesFromOurOwnProcessOnlyDuringPractice) {
    test::PanelEnvironment environment;
    FloatingPanelController controller(environment.dependencies());
    environment.preferred =
        RunningApplication{QCoreApplication::applicationPid(), QStringLiteral("Quorvane")};

    environment.practice.active = false;
    // The capture has to fail before it reaches the environment, which is why the counter below is
    // still 0.
    EXPECT_TRUE(test::thrownBy([&] { test::run(controller.captureSelection(CancellationToken())); }));
    EXPECT_EQ(environment.captures, 0) << "our own process is no target outside practice";

    environment.practice.active = true;
    // With no preferred application left, the process id found in `capturedFrom` cannot have come
    // from there.
    environment.preferred.reset();
    const FocusedElementSnapshot captured = test::run(controller.captureSelection(CancellationToken()));
    EXPECT_EQ(environment.captures, 1);
    ASSERT_TRUE(environment.capturedFrom);
    EXPECT_EQ(environment.capturedFrom->processIdentifier, QCoreApplication::applicationPid());
    EXPECT_EQ(captured.selectedText, environment.selection.selectedText);
}

} // namespace
} // namespace quorvane
