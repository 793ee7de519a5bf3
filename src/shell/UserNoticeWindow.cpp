#include "shell/UserNoticeWindow.h"

#include "core/Localization.h"
#include "shared/UserNotices.h"
#include "ui/CornerWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvane {

namespace {

constexpr int windowWidth = 420;

} // namespace

UserNoticeWindow::UserNoticeWindow(UserNotices& notices, QObject* parent)
    : QObject(parent), m_notices(notices) {
    connect(&m_notices, &UserNotices::posted, this, &UserNoticeWindow::showPending);
}

UserNoticeWindow::~UserNoticeWindow() {
    delete m_window.data();
}

void UserNoticeWindow::showPending() {
    const std::vector<UserNotice> pending = m_notices.takePending();
    if (pending.empty()) {
        return;
    }
    if (!m_window) {
        auto* window =
            new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setWindowTitle(L(QStringLiteral("notice.title")));
        window->setFixedWidth(windowWidth);
        auto* layout = new QVBoxLayout(window);
        auto* text = new QLabel(window);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* dismiss = new QPushButton(L(QStringLiteral("notice.dismiss")), window);
        dismiss->setFocusPolicy(Qt::NoFocus);
        dismiss->setAccessibleName(L(QStringLiteral("notice.dismiss")));
        buttons->addWidget(dismiss);
        layout->addLayout(buttons);
        connect(dismiss, &QPushButton::clicked, window, [this, window] {
            window->hide();
            m_text->clear();
            m_text->setAccessibleName(QString());
        });
        m_window = window;
        m_text = text;
    }
    QStringList paragraphs;
    if (!m_text->text().isEmpty()) {
        paragraphs << m_text->text();
    }
    for (const UserNotice& notice : pending) {
        paragraphs << notice.text;
    }
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_window->adjustSize();
    cornerWindows::place(*m_window);
    m_window->show();
    m_window->raise();
}

} // namespace quorvane
