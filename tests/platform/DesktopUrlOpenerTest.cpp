#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QObject>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Takes the desktop's place for the schemes it registers, so nothing reaches a real browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> caught;
public Q_SLOTS:
    void handle(const QUrl& url) { caught.append(url); }
};

TEST(DesktopUrlOpener, HandsOnlySafeAddressesToTheDesktop) {
    UrlCatcher catcher;
    for (const char* scheme : {"https", "http", "file", "javascript", "quorvane"}) {
        // Qt calls the slot by its name, so "handle" must match it. The refused schemes are
        // registered too, so one let through would raise the count.
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "handle");
    }
    UrlOpener& opener = desktopUrlOpener();
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://example.com/sign-in"))));
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("http://127.0.0.1:8787/auth"))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("http://example.com/auth"))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("quorvane://auth/apple/callback?code=a&state=b"))));
    // Stops here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(catcher.caught.size(), 2);
    EXPECT_EQ(catcher.caught[0], QUrl(QStringLiteral("https://example.com/sign-in")));
    // Handlers are process-wide, while the catcher dies with this test.
    for (const char* scheme : {"https", "http", "file", "javascript", "quorvane"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

} // namespace
} // namespace quorvane

#include "DesktopUrlOpenerTest.moc"
