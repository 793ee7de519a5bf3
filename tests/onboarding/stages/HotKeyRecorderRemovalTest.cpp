/*
 * Checks that destroying a hot-key recorder in the middle of a recording closes the recording
 * session in the service, so the global hot key works again afterwards. The fixture scripts the
 * key source, keeps a raw pointer to it for sending presses, and logs each session report before
 * passing it on to the service. The first test removes the recorder from outside, by deleting
 * either it or its window; the second deletes it from inside its own capture handler. Both then
 * expect exactly two reports, the second one an end, and a press that is suppressed and counted.
 */
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "hotkeys/HotKeyRecorderView.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

// A recorder wired to the real hot-key service (over a scripted key source), as the onboarding
// setup row and the settings window wire theirs; the test removes it while it records.
class RecorderRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        reports.clear();
        fired = 0;
        auto fake = std::make_unique<test::FakeHotKeyEventSource>(&script);
        // The pointer is taken before the move below hands ownership to the service. It is valid
        // as long as the service lives, so nothing may send through it after TearDown.
        source = fake.get();
        service = std::make_unique<GlobalHotKeyService>(
            std::move(fake), std::make_shared<test::InMemoryDefaultsDatabase>(),
            QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
        service->setOnHotKeyPressed([this] { ++fired; });
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
    }
    // The window goes first because a recorder destroyed while recording reports its end through
    // the callback from addRecorder, which calls into the service. With the order reversed that
    // callback would dereference an empty service pointer.
    void TearDown() override {
        window.reset();
        service.reset();
    }

    // The window is the parent and owns the recorder, so the returned pointer dangles once either
    // is deleted. Without an argument the capture handler is empty, which suits tests that never
    // finish a recording.
    HotKeyRecorderView* addRecorder(HotKeyRecorderView::CaptureHandler onCapture = {}) {
        auto* recorder = new HotKeyRecorderView(
            service->configuration.get(), std::move(onCapture),
            [this](const HotKeyRecordingSessionID& id, bool recording) {
                // Logged before it is forwarded, so the reports keep the order and the number of
                // callbacks even if the service ignores a repeated end.
                reports.emplace_back(id, recording);
                recording ? service->beginRecordingSession(id) : service->endRecordingSession(id);
            },
            std::nullopt, window.get());
        window->layout()->addWidget(recorder);
        return recorder;
    }

    // The rewrite hot key (Right Ctrl + K) as the key source sees it.
    HotKeyEventDisposition pressMainHotKey() {
        return source->send({HotKeyObservedEvent::EventType::keyDown, 40, {Id::rightCommand}, false});
    }

    // An X key event (keycode) delivered to the recorder's capture view.
    static void key(HotKeyRecorderView* recorder, bool press, int qtKey, std::uint32_t keycode,
                    Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, keycode, 0, 0);
        QApplication::sendEvent(recorder->captureView(), &event);
    }

    test::FakeHotKeyEventSource::Script script;
    test::FakeHotKeyEventSource* source = nullptr;
    std::unique_ptr<GlobalHotKeyService> service;
    std::unique_ptr<QWidget> window;
    std::vector<std::pair<HotKeyRecordingSessionID, bool>> reports;
    int fired = 0;
};

TEST_F(RecorderRemoval, ARecorderRemovedWhileItRecordsEndsItsSessionOnce) {
    struct Case {
        const char* name;
        bool windowShown;
        std::function<void(HotKeyRecorderView*)> remove;
    };
    // The removals differ in when the destructor runs: at once, from the event loop, or as part of
    // destroying the parent. Hidden windows are covered too, so the end of the session cannot
    // depend on a hide event that a hidden widget would not get.
    const std::vector<Case> cases = {
        {"deleted, window hidden", false, [](HotKeyRecorderView* r) { delete r; }},
        {"deleted, window shown", true, [](HotKeyRecorderView* r) { delete r; }},
        {"deleted later", true,
         [](HotKeyRecorderView* r) {
             r->deleteLater();
             // deleteLater only queues the deletion; the event loop has to run before the recorder
             // is gone.
             test::spin();
         }},
        {"its window deleted", true, [this](HotKeyRecorderView*) { window.reset(); }},
        {"its hidden window deleted", false, [this](HotKeyRecorderView*) { window.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture for each case, so the reports and the fired count start from zero.
        // Where the previous case already deleted the window, resetting it again does nothing.
        TearDown();
        SetUp();
        auto* recorder = addRecorder();
        if (c.windowShown) {
            window->show();
        }
        recorder->button()->click();
        ASSERT_TRUE(service->isRecordingSessionActive());
        EXPECT_EQ(pressMainHotKey(), HotKeyEventDisposition::passThrough) << "silent while recording";

        // QPointer turns null when the object is destroyed, which proves that the removal really
        // happened without touching the dead recorder.
        QPointer<HotKeyRecorderView> watched(recorder);
        c.remove(recorder);
        ASSERT_TRUE(watched.isNull());
        EXPECT_FALSE(service->isRecordingSessionActive());
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(reports[0].second);
        EXPECT_FALSE(reports[1].second);
        // The end must carry the identity of the start, otherwise the service could not match it
        // to the session it opened.
        EXPECT_EQ(reports[0].first, reports[1].first);
        EXPECT_EQ(pressMainHotKey(), HotKeyEventDisposition::suppress) << "the hot key works again";
        // Polled rather than read at once, so the test does not depend on the handler running
        // before send returns.
        EXPECT_TRUE(test::waitUntil([&] { return fired == 1; }));
    }
}

// The owner rebuilds its row around the new hot key from inside the capture handler, deleting
// the recorder that is delivering the capture.
TEST_F(RecorderRemoval, ARecorderRemovedByItsOwnCaptureHandlerEndsItsSessionOnce) {
    std::vector<HotKeyConfiguration> captures;
    // Declared before it is assigned because the handler captures it by reference and needs its
    // value only later, when the capture arrives.
    HotKeyRecorderView* recorder = nullptr;
    recorder = addRecorder([&](const HotKeyConfiguration& captured) {
        // The configuration is copied and applied before the delete, so nothing reads the
        // reference once the recorder that delivered it is gone.
        captures.push_back(captured);
        service->updateConfiguration(captured);
        delete recorder;
    });
    window->show();
    recorder->button()->click();
    ASSERT_TRUE(service->isRecordingSessionActive());
    QPointer<HotKeyRecorderView> watched(recorder);
    // Right Alt + K (X keycodes 108 and 45).
    key(recorder, true, Qt::Key_Alt, 108, Qt::NoModifier);
    // The modifiers passed are those held before the event: none for the Alt press, Alt for the
    // three events after it, including Alt's own release.
    key(recorder, true, Qt::Key_K, 45, Qt::AltModifier);
    key(recorder, false, Qt::Key_K, 45, Qt::AltModifier);
    key(recorder, false, Qt::Key_Alt, 108, Qt::AltModifier); // commits
    ASSERT_TRUE(watched.isNull());
    ASSERT_EQ(captures.size(), 1u);
    // The X keycodes have been translated: 45 arrives as key 40, and 108 as the right Option
    // identity with flag 0x800.
    EXPECT_EQ(captures[0], HotKeyConfiguration(40, 0x800, {Id::rightOption}));
    EXPECT_EQ(service->configuration.get(), captures[0]);
    EXPECT_FALSE(service->isRecordingSessionActive());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].second);
    // The service now answers to the captured combination, so the press uses the right Option
    // identity and not the one in pressMainHotKey.
    EXPECT_EQ(source->send({HotKeyObservedEvent::EventType::keyDown, 40, {Id::rightOption}, false}),
              HotKeyEventDisposition::suppress);
    EXPECT_TRUE(test::waitUntil([&] { return fired == 1; }));
}

} // namespace
} // namespace quorvane
