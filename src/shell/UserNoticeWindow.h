#pragma once

// Shows the notices of UserNotices: one small window at the top right of the primary screen (beside
// the program's other windows there, ui/CornerWindows.h) with each notice's text and an OK button. It never
// takes the focus from the application the user works in (a notice can arrive in the middle of a rewrite,
// whose paste needs that focus), stays above other windows, and collects notices that arrive while it shows.
//
// Thread: main thread only. Ownership: owned by the application delegate; owns its window.
// Nothing throws.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorvane {

class UserNotices;

class UserNoticeWindow final : public QObject {
    Q_OBJECT
public:
    explicit UserNoticeWindow(UserNotices& notices, QObject* parent = nullptr);
    ~UserNoticeWindow() override;

    // Shows what is pending (also called on every `posted`).
    void showPending();
    QWidget* window() const { return m_window; }

private:
    UserNotices& m_notices;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_text;
};

} // namespace quorvane
