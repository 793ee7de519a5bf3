#pragma once

// The three mock applications of the practice workbench, each a window with a title bar over
// its application, on text background, with rounded corners (radius 14) and a faint outline:
//
// - the mail composer: To, From and Subject rows, the message body (the practice text), and an
//   action bar of toolbar symbols;
// - the notes application: a sidebar with a search field and the note's card, the note heading
//   with the current time, the note body (the practice text) and a floating capsule bar;
// - the chat application: a contact list, the conversation (three messages under the current
//   time) and the composer, whose auto-sizing practice text grows with its text and pushes the
//   conversation up.
//
// Only the practice text takes input; everything else is scenery. The windows are built with
// their look alone and the practice text is bound by the workbench. Dates and times are the
// look's clock in local time.
//
// Thread: main thread only. Ownership: a window belongs to the workbench; the LookAndFeel must
// outlive it. Nothing fails.

#include "tutorial/MockDesktopScenery.h"
#include "tutorial/PracticeTextView.h"

#include <QDateTime>
#include <QWidget>
#include <vector>

class QScrollArea;

namespace quorvane {

// The toolbar items of the mail's action bar and of the note's capsule bar, in display order.
const std::vector<MockToolbarItem>& mailActionBarItems();
const std::vector<MockToolbarItem>& notesCapsuleBarItems();

// The look's clock as a local date and time, and its time as the desktop's short time style.
QDateTime mockDesktopNow(const LookAndFeel& look);
QString mockDesktopTimeText(const LookAndFeel& look);

// What lies under a window whose frame is `frame`: the stage's background and the window's
// shadow (black at 8 %, blurred 20, 10 down). The workbench paints it behind the window; the
// window paints it again outside its rounded corners.
void paintMockWindowBackdrop(QPainter& painter, const LookAndFeel& look, const QRectF& frame,
                             bool withBackground);

class MockDesktopWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14.0;

    ~MockDesktopWindow() override;
    // The one editable text of the window.
    virtual ExactTextEdit* practiceText() const = 0;
    LookAndFeel& look() const { return m_look; }

protected:
    MockDesktopWindow(LookAndFeel& look, const QString& title, QWidget* parent);
    // Puts the rounded corners and the outline over everything the window holds.
    void finishBuilding();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LookAndFeel& m_look;
    QWidget* m_corners = nullptr;
};

class MockMailComposer final : public MockDesktopWindow {
    Q_OBJECT
public:
    explicit MockMailComposer(LookAndFeel& look, QWidget* parent = nullptr);
    ExactTextEdit* practiceText() const override { return m_body; }
    OnboardingMockActionBar* actionBar() const { return m_actionBar; }

private:
    ExactTextEdit* m_body = nullptr;
    OnboardingMockActionBar* m_actionBar = nullptr;
};

class MockNotesApplication final : public MockDesktopWindow {
    Q_OBJECT
public:
    explicit MockNotesApplication(LookAndFeel& look, QWidget* parent = nullptr);
    ExactTextEdit* practiceText() const override { return m_body; }
    OnboardingFloatingCapsuleActionBar* capsuleBar() const { return m_capsuleBar; }

private:
    ExactTextEdit* m_body = nullptr;
    OnboardingFloatingCapsuleActionBar* m_capsuleBar = nullptr;
};

class MockChatApplication final : public MockDesktopWindow {
    Q_OBJECT
public:
    explicit MockChatApplication(LookAndFeel& look, QWidget* parent = nullptr);
    ExactTextEdit* practiceText() const override { return m_composer; }
    AutoSizingTextView* composer() const { return m_composer; }
    QScrollArea* conversation() const { return m_conversation; }
    std::vector<OnboardingChatBubble*> bubbles() const;

private:
    AutoSizingTextView* m_composer = nullptr;
    QScrollArea* m_conversation = nullptr;
};

} // namespace quorvane
