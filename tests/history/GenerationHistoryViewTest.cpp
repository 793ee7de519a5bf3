/*
 * Shows the history page as a real widget over seeded record files, works it by clicking,
 * scrolling and activating its window, and checks both the widgets and the files left on disk. A
 * click or reload goes from the page to its model and store, and the outcome comes back as new
 * rows, headers or message boxes. Some of that arrives through the event loop, so those checks
 * poll with waitUntil, while checks made straight after a call require the change to be immediate.
 * Rows and headers are mostly looked up again after a change, since the page may have replaced
 * them. The last test calls the grouping and filtering functions directly, without a widget.
 */
#include "HistoryTestSupport.h"

#include "history/GenerationHistoryPresentation.h"
#include "history/ui/GenerationHistoryEmptyView.h"
#include "history/ui/GenerationHistoryRow.h"
#include "history/ui/GenerationHistoryView.h"

#include "core/Async.h"
#include "core/Localization.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;
namespace hp = historyPresentation;

namespace {

// Compares the whole label, so a mnemonic ampersand in a button's text would prevent a match.
// Gives null when no button has the text.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text) {
    for (auto* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Two days (today and yesterday) holding every state: a text rewrite that succeeded, a text
// translation that failed, a voice record still processing and a voice rewrite that failed
// without a stored action.
struct SeededPage {
    // The files are written before the view exists, and the locale and session are set before it
    // is shown, so the first list is already the final one.
    SeededPage() {
        // The view is given no clock, so the records are placed relative to the real current time
        // to fall under today and yesterday.
        const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
        // Writes one record and returns the same value for later comparison. No input makes it a
        // voice record, and a null action leaves the action as the fixture made it.
        auto make = [&](double createdAt, Status status, std::optional<QString> input, const char* action,
                        QString result) {
            auto r = HistoryFixture::record(createdAt, status);
            r.input = std::move(input);
            if (action) {
                r.action = actionFromJson(action);
            }
            r.result = std::move(result);
            if (status == Status::failed) {
                r.error = QStringLiteral("Network down");
            }
            f.put(r);
            return r;
        };
        succeeded = make(now - 1, Status::succeeded, QStringLiteral("teh quick brwn fox"),
                         R"({"kind":"rewrite","createdAt":1})", QStringLiteral("The quick brown fox."));
        processing = make(now - 2, Status::processing, std::nullopt, nullptr, QString());
        // The tags in this input are there for the check that user text is not rendered as markup.
        failedText = make(now - 86400, Status::failed, QStringLiteral("Guten Morgen, <b>Welt</b>"),
                          R"({"kind":"translate","createdAt":1})", QString());
        failedVoice = make(now - 86400 - 60, Status::failed, std::nullopt, nullptr, QString());
        // At five seconds old it would be the third row if the page did not filter by account.
        foreign = HistoryFixture::record(now - 5, Status::succeeded, QStringLiteral("acct-2"));
        f.put(foreign);

        view = std::make_unique<GenerationHistoryView>(f.store);
        // The day titles are compared with English literals, so the locale must not come from the
        // machine.
        view->setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        view->setSession(true, QStringLiteral("acct-1"));
        view->resize(760, 980);
        view->show();
        // The list is filled after show returns. Four is the number of this account's records; the
        // foreign one is not among them.
        waitUntil([&] { return view->rows().size() == 4; });
    }

    // Searches the rows that exist now, so it gives null for a record that was deleted or lies in
    // a collapsed day. Call it again after a change instead of keeping the pointer.
    GenerationHistoryRow* row(const QUuid& id) const {
        for (auto* r : view->rows()) {
            if (r->record().id == id) {
                return r;
            }
        }
        return nullptr;
    }

    // Declared before the view so that the store outlives the widget reading from it.
    HistoryFixture f;
    GenerationHistoryRecord succeeded, processing, failedText, failedVoice, foreign;
    std::unique_ptr<GenerationHistoryView> view;
};

} // namespace

TEST(GenerationHistoryPage, ShowsTheSeededDaysAndSavesAScreenshot) {
    SeededPage page;
    auto& view = *page.view;
    ASSERT_EQ(view.rows().size(), 4); // the other account's record is not shown
    ASSERT_EQ(view.dayHeaders().size(), 2);
    EXPECT_EQ(view.dayHeaders()[0]->accessibleName(), QStringLiteral("Today"));
    EXPECT_EQ(view.dayHeaders()[1]->accessibleName(), QStringLiteral("Yesterday"));
    EXPECT_FALSE(view.emptyView()->isVisible());
    EXPECT_TRUE(view.clearButton()->isEnabled());
    EXPECT_EQ(view.retentionPicker()->currentText(), L(QStringLiteral("history.retention.month")));

    // Newest first, grouped by day.
    EXPECT_EQ(view.rows()[0]->record().id, page.succeeded.id);
    EXPECT_EQ(view.rows()[1]->record().id, page.processing.id);
    EXPECT_EQ(view.rows()[2]->record().id, page.failedText.id);
    EXPECT_EQ(view.rows()[3]->record().id, page.failedVoice.id);

    auto* succeeded = page.row(page.succeeded.id);
    EXPECT_EQ(succeeded->kindLabel()->accessibleName(), L(QStringLiteral("history.text_rewrite")));
    ASSERT_TRUE(succeeded->resultLabel());
    EXPECT_EQ(succeeded->resultLabel()->text(), page.succeeded.result);
    EXPECT_TRUE(succeeded->resultCopyButton()->isEnabled());
    auto* processing = page.row(page.processing.id);
    EXPECT_EQ(processing->kindLabel()->accessibleName(), L(QStringLiteral("history.voice_rewrite")));
    // A voice record that is still processing has neither input text nor a result, so there is
    // nothing to copy and no button is made.
    EXPECT_FALSE(processing->resultCopyButton());
    EXPECT_FALSE(processing->inputCopyButton());
    auto* failedText = page.row(page.failedText.id);
    EXPECT_EQ(failedText->kindLabel()->accessibleName(), L(QStringLiteral("history.text_translate")));
    ASSERT_TRUE(failedText->retryButton());
    EXPECT_TRUE(failedText->retryButton()->isEnabled());
    auto* failedVoice = page.row(page.failedVoice.id);
    ASSERT_TRUE(failedVoice->retryButton());
    EXPECT_FALSE(failedVoice->retryButton()->isEnabled()); // no stored action to retry with
    // The user's text is shown as text, never as markup.
    bool foundPlain = false;
    // QLabel guesses the format by default and would render the bold tag, so the label must be set
    // to plain text explicitly. The flag also stays false if no label has the input.
    for (auto* label : failedText->findChildren<QLabel*>()) {
        if (label->text() == page.failedText.input) {
            foundPlain = label->textFormat() == Qt::PlainText;
        }
    }
    EXPECT_TRUE(foundPlain);

    const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/history-page.png");
    // Lets pending layout and painting finish before the page is grabbed.
    spin(std::chrono::milliseconds(50));
    ASSERT_TRUE(view.grab().save(path));
    std::printf("history page screenshot: %s\n", qPrintable(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST(GenerationHistoryPage, CollapsingADayHidesItsRowsAndKeepsItsHeader) {
    SeededPage page;
    // Without animation the rows go within the click itself, so the counts below need no waiting.
    page.view->setReduceMotion(true);
    auto* yesterday = page.view->dayHeaders()[1];
    // The description names what a click will do, not the present state: an open day offers to
    // collapse.
    EXPECT_EQ(yesterday->accessibleDescription(), L(QStringLiteral("history.collapse")));
    yesterday->click();
    ASSERT_EQ(page.view->dayHeaders().size(), 2);
    EXPECT_EQ(page.view->rows().size(), 2);
    EXPECT_FALSE(page.row(page.failedText.id));
    EXPECT_EQ(page.view->dayHeaders()[1]->accessibleDescription(), L(QStringLiteral("history.expand")));
    page.view->dayHeaders()[1]->click();
    EXPECT_EQ(page.view->rows().size(), 4);
}

TEST(GenerationHistoryPage, CollapseAndExpandAreAnimatedUnlessMotionIsReduced) {
    SeededPage page;
    page.view->dayHeaders()[1]->click();
    EXPECT_TRUE(page.view->isAnimating());
    EXPECT_EQ(page.view->rows().size(), 4); // the rows fold away first
    EXPECT_TRUE(waitUntil([&] { return !page.view->isAnimating(); }));
    EXPECT_EQ(page.view->rows().size(), 2);
    page.view->dayHeaders()[1]->click();
    // Expanding works the other way round from collapsing: the rows are created first and then
    // unfold.
    EXPECT_EQ(page.view->rows().size(), 4);
    EXPECT_TRUE(page.view->isAnimating());
    EXPECT_TRUE(waitUntil([&] { return !page.view->isAnimating(); }));
    // The animation limits the height of the rows' container. The limit must be lifted at the end,
    // or content that grows later would be cut off.
    EXPECT_EQ(page.row(page.failedText.id)->parentWidget()->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(GenerationHistoryPage, RefreshesWhileTheWindowIsActive) {
    SeededPage page;
    // A short interval, so that the next refresh comes well within the time waitUntil allows.
    page.view->setRefreshInterval(30);
    QApplication::setActiveWindow(page.view.get());
    // Activation reaches the window through the event loop, and the refresh depends on it.
    ASSERT_TRUE(waitUntil([&] { return page.view->isActiveWindow(); }));
    auto added =
        HistoryFixture::record(secondsSinceReferenceDate(QDateTime::currentDateTimeUtc()), Status::succeeded);
    added.result = QStringLiteral("from another process");
    // Puts the file in place without telling the view, as another process would, so only a refresh
    // can find it.
    page.f.put(added);
    EXPECT_TRUE(waitUntil([&] { return page.row(added.id) != nullptr; }));

    // An inactive window keeps its list until it becomes active again.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page.view->isActiveWindow(); }));
    page.f.store.deleteRecord(added.id);
    // Checking that nothing happens needs a fixed wait, since there is no condition to poll for.
    spin(std::chrono::milliseconds(150));
    EXPECT_NE(page.row(added.id), nullptr);
    QApplication::setActiveWindow(page.view.get());
    EXPECT_TRUE(waitUntil([&] { return page.row(added.id) == nullptr; }));
}

TEST(GenerationHistoryPage, LongListsMakeRowsAsTheyAreScrolledTo) {
    HistoryFixture f;
    const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    // The records are one second apart, so the number in each result is also its position in the
    // newest-first list.
    for (int i = 0; i < 250; ++i) {
        auto r = HistoryFixture::record(now - i, Status::succeeded);
        r.result = QStringLiteral("result %1").arg(i);
        f.put(r);
    }
    GenerationHistoryView view(f.store);
    view.setReduceMotion(true);
    view.setSession(true, QStringLiteral("acct-1"));
    view.resize(700, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.rows().isEmpty(); }));
    // The first batch is 100 rows, leaving 150 to be made by scrolling.
    EXPECT_EQ(view.rows().size(), 100);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Each round lets the layout settle so the scroll bar's maximum includes the rows added last,
    // then jumps to the end. The limit of five rounds ends the loop even if no more rows come.
    for (int round = 0; round < 5 && view.rows().size() < 250; ++round) {
        spin(std::chrono::milliseconds(20));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    EXPECT_EQ(view.rows().size(), 250);
    // The oldest record is last, so later batches are appended in order.
    EXPECT_EQ(view.rows().back()->record().result, QStringLiteral("result 249"));
}

TEST(GenerationHistoryPage, CopyingPutsTheTextOnTheClipboardWithFeedback) {
    SeededPage page;
    auto* row = page.row(page.succeeded.id);
    // Known other text, so a match afterwards proves that the click did the copying.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    row->inputCopyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *page.succeeded.input);
    // This has three states: true while the original shows the feedback, false while the result
    // does, and empty when neither does.
    EXPECT_EQ(row->copiedOriginal(), true);
    EXPECT_EQ(row->inputCopyButton()->accessibleName(), L(QStringLiteral("history.copied")));

    row->resultCopyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page.succeeded.result);
    EXPECT_EQ(row->copiedOriginal(), false); // the feedback moved to the result button
    EXPECT_EQ(row->resultCopyButton()->accessibleName(), L(QStringLiteral("history.copied")));
    EXPECT_EQ(row->inputCopyButton()->accessibleName(), L(QStringLiteral("history.copy_original")));

    // A reload keeps the row and its feedback; the checkmark goes 2 s after the last copy.
    page.view->model()->reload();
    // The same widget must survive the reload, since a new one would lose the feedback it is
    // showing.
    EXPECT_EQ(page.row(page.succeeded.id), row);
    EXPECT_EQ(row->copiedOriginal(), false);
    // Allows four seconds, leaving room for a slow machine beyond the two the feedback lasts.
    EXPECT_TRUE(waitUntil([&] { return !row->copiedOriginal().has_value(); }, std::chrono::seconds(4)));
    EXPECT_EQ(row->resultCopyButton()->accessibleName(), L(QStringLiteral("history.copy")));
}

TEST(GenerationHistoryPage, DeletingARowRemovesItsFiles) {
    SeededPage page;
    // A second file stored under the same record id, which has to be removed together with the
    // record.
    writeBytes(page.f.recordPath(page.failedVoice.id, QStringLiteral("pcm")), QByteArray(4, 'a'));
    page.row(page.failedVoice.id)->deleteButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page.view->rows().size() == 3; }));
    EXPECT_FALSE(QFileInfo::exists(page.f.recordPath(page.failedVoice.id)));
    EXPECT_FALSE(QFileInfo::exists(page.f.recordPath(page.failedVoice.id, QStringLiteral("pcm"))));
    EXPECT_TRUE(QFileInfo::exists(page.f.recordPath(page.failedText.id)));
}

TEST(GenerationHistoryPage, ClearAllOnlyAfterConfirming) {
    SeededPage page;
    page.view->clearButton()->click();
    // The click returns while the box is still open, so the box cannot be run as a blocking
    // dialog; the test needs control back to press its buttons.
    ASSERT_TRUE(page.view->clearConfirmation());
    buttonWithText(page.view->clearConfirmation(), L(QStringLiteral("history.cancel")))->click();
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(page.view->rows().size(), 4);
    EXPECT_TRUE(QFileInfo::exists(page.f.recordPath(page.succeeded.id)));

    // The cancelled box goes away through the event loop. Waiting for that ensures that the next
    // one found is new.
    EXPECT_TRUE(waitUntil([&] { return !page.view->clearConfirmation(); }));
    page.view->clearButton()->click();
    ASSERT_TRUE(page.view->clearConfirmation());
    buttonWithText(page.view->clearConfirmation(), L(QStringLiteral("history.clear")))->click();
    EXPECT_TRUE(waitUntil([&] { return page.view->rows().isEmpty(); }));
    // The record still processing is included: clearing does not spare unfinished attempts.
    for (const auto& r : {page.succeeded, page.processing, page.failedText, page.failedVoice}) {
        EXPECT_FALSE(QFileInfo::exists(page.f.recordPath(r.id)));
    }
    EXPECT_TRUE(QFileInfo::exists(page.f.recordPath(page.foreign.id))); // another account's stays
    EXPECT_TRUE(page.view->emptyView()->isVisible());
    EXPECT_FALSE(page.view->clearButton()->isEnabled());
}

TEST(GenerationHistoryPage, SigningOutEmptiesTheListAtOnce) {
    SeededPage page;
    page.view->setSession(false, std::nullopt);
    // Checked with no waiting, because one user's records must not stay visible after sign-out
    // until the next read.
    EXPECT_TRUE(page.view->rows().isEmpty());
    EXPECT_TRUE(page.view->dayHeaders().isEmpty());
    EXPECT_TRUE(page.view->emptyView()->isVisible());
    EXPECT_FALSE(page.view->clearButton()->isEnabled());
    page.view->setSession(true, QStringLiteral("acct-2"));
    EXPECT_TRUE(waitUntil([&] { return page.view->rows().size() == 0; }));
}

TEST(GenerationHistoryPage, RetryShowsTheRowProcessingUntilTheRunEnds) {
    SeededPage page;
    AsyncSignal release;
    std::vector<QUuid> retried;
    // This runner leaves the store alone, so the stored record stays failed and the processing
    // look comes from the model's set of running retries.
    page.view->model()->setRetryRunner([&](QUuid id, bool) -> QCoro::Task<QString> {
        retried.push_back(id);
        co_await qCoro(&release, &AsyncSignal::fired);
        co_return QString();
    });
    page.row(page.failedText.id)->retryButton()->click();
    // The runner starts within the click and goes as far as its wait, so the id is already noted
    // here.
    ASSERT_EQ(retried, std::vector<QUuid>{page.failedText.id});
    auto* row = page.row(page.failedText.id);
    EXPECT_TRUE(row->isRetrying());
    EXPECT_FALSE(row->retryButton()); // the processing state replaces the failure line
    release.fire();
    EXPECT_TRUE(waitUntil([&] { return !page.row(page.failedText.id)->isRetrying(); }));
    // Nothing was stored by the run, so the record is still a failure and can be retried once
    // more.
    EXPECT_TRUE(page.row(page.failedText.id)->retryButton());
}

TEST(GenerationHistoryPage, FailuresShowOneAlertUntilDismissed) {
    SeededPage page;
    // Makes the retention unreadable, so each reload from here on fails in the same way.
    writeBytes(page.f.path(QStringLiteral("retention")), "\"decade\"");
    page.view->model()->reload();
    ASSERT_TRUE(page.view->errorAlert());
    EXPECT_EQ(page.view->errorAlert()->windowTitle(), L(QStringLiteral("common.notice")));
    EXPECT_EQ(page.view->errorAlert()->textFormat(), Qt::PlainText);
    QMessageBox* alert = page.view->errorAlert();
    page.view->model()->reload(); // a refresh keeps the same alert
    EXPECT_EQ(page.view->errorAlert(), alert);
    buttonWithText(alert, L(QStringLiteral("common.ok")))->click();
    // Pressing the button must also clear the error in the model, or the next update could open
    // the alert again.
    EXPECT_TRUE(waitUntil([&] { return !page.view->model()->error.get().has_value(); }));
    EXPECT_FALSE(page.view->errorAlert());
}

TEST(GenerationHistoryPresentation, DayGroupsFollowTheTimeZone) {
    const QTimeZone zone("Europe/Berlin");
    const auto at = [&](int day, int hour, int minute) {
        return secondsSinceReferenceDate(QDateTime(QDate(2025, 6, day), QTime(hour, minute), zone));
    };
    std::vector<GenerationHistoryRecord> records;
    // Given newest first, with two of the times only two minutes apart on either side of midnight
    // in Berlin.
    for (double t : {at(3, 0, 1), at(2, 23, 59), at(2, 8, 0)}) {
        records.push_back(HistoryFixture::record(t, Status::succeeded));
    }
    // Splits by local date: 00:01 belongs to the 3rd, while 23:59 and 08:00 share the 2nd. Berlin
    // is two hours ahead of UTC in June, so 00:01 there is 22:01 on the 2nd in UTC.
    const auto groups = hp::dayGroups(records, zone);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].day, QDate(2025, 6, 3));
    EXPECT_EQ(groups[0].records.size(), 1u);
    EXPECT_EQ(groups[1].day, QDate(2025, 6, 2));
    EXPECT_EQ(groups[1].records.size(), 2u);
    // In UTC the record at 00:01 Berlin time is still on the 2nd.
    EXPECT_EQ(hp::dayGroups(records, QTimeZone::utc()).size(), 1u);

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate today(2025, 6, 3);
    // Two days back is beyond today and yesterday, so the title is a formatted date instead of a
    // word.
    EXPECT_EQ(hp::dayTitle(today.addDays(-2), today, english, zone), QStringLiteral("Jun 1, 2025"));

    // Visibility: signed out nothing; a record without an account only while no user is known.
    auto noAccount = HistoryFixture::record(1, Status::succeeded, std::nullopt);
    records.push_back(noAccount);
    EXPECT_TRUE(hp::visibleRecords(records, false, QStringLiteral("acct-1")).empty());
    // Of the four records, the three with an account are listed for that user, and the one without
    // is left out.
    EXPECT_EQ(hp::visibleRecords(records, true, QStringLiteral("acct-1")).size(), 3u);
    const auto anonymous = hp::visibleRecords(records, true, std::nullopt);
    ASSERT_EQ(anonymous.size(), 1u);
    EXPECT_EQ(anonymous[0].id, noAccount.id);

    auto done = HistoryFixture::record(1, Status::succeeded);
    EXPECT_EQ(hp::statusText(done), L(QStringLiteral("history.succeeded")));
}
