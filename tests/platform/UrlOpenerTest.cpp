/*
 * Runs the three UrlOpener predicates over tables of addresses: which texts may go to the browser,
 * which may open as links, and which hosts count as this machine. The browser table is a
 * parameterised suite with one test per row, while the link table is looped over inside a single
 * test. Both use SafetyCase and hand over the text unparsed.
 */
#include "platform/UrlOpener.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct SafetyCase {
    const char* text;
    bool safe;
};

class BrowserSafety : public ::testing::TestWithParam<SafetyCase> {};

// Nothing trims the text first, so the rows with a leading space or a trailing newline expect the
// predicate itself to refuse them.
TEST_P(BrowserSafety, DecidesOnTheRawText) {
    const SafetyCase& c = GetParam();
    EXPECT_EQ(UrlOpener::isBrowserSafe(QString::fromUtf8(c.text)), c.safe) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BrowserSafety,
    ::testing::Values(
        SafetyCase{"https://appleid.apple.com/auth/authorize?state=abc", true},
        SafetyCase{"HTTPS://example.com/x", true}, SafetyCase{"https://example.com:8443/", true},
        SafetyCase{"http://127.0.0.1:8787/auth/apple/web/authorize?s=1", true},
        SafetyCase{"http://localhost:8787/", true}, SafetyCase{"http://[::1]:8787/", true},
        SafetyCase{"http://127.9.9.9/", true},
        // Not loopback, or not http(s) at all.
        SafetyCase{"http://example.com/", false}, SafetyCase{"http://127.0.0.1.example.com/", false},
        SafetyCase{"http://10.0.0.1/", false}, SafetyCase{"file:///etc/passwd", false},
        SafetyCase{"javascript:alert(1)", false},
        SafetyCase{"quorvane://auth/apple/callback?code=a&state=b", false},
        SafetyCase{"ftp://example.com/", false},
        // Without a host, relative, or damaged.
        SafetyCase{"https:///path", false}, SafetyCase{"https:example.com", false},
        SafetyCase{"/auth/start", false}, SafetyCase{"example.com", false}, SafetyCase{"", false},
        SafetyCase{" https://example.com/", false}, SafetyCase{"https://exa mple.com/", false},
        SafetyCase{"https://example.com/\n", false}));

// Looser than the browser rule: plain http needs a host but not a loopback one, and mailto needs a
// full address, so "mailto:nobody" fails.
TEST(LinkSafety, AboutPageLinksAddPlainHttpAndMail) {
    const SafetyCase cases[] = {
        {"https://example.com/help", true},
        {"http://example.com/help", true},
        {"mailto:support@example.com", true},
        {"MAILTO:support@example.com?subject=Hi", true},
        {"http:///nohost", false},
        {"http:example.com", false},
        {"mailto:", false},
        {"mailto:nobody", false},
        {"mailto:support@example.com\n", false},
        {" mailto:support@example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"quorvane://auth/apple/callback?code=a&state=b", false},
    };
    for (const SafetyCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UrlOpener::isLinkSafe(QString::fromUtf8(c.text)), c.safe);
    }
}

TEST(LoopbackHost, OnlyThisMachine) {
    EXPECT_TRUE(UrlOpener::isLoopbackHost(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(UrlOpener::isLoopbackHost(QStringLiteral("LOCALHOST")));
    EXPECT_TRUE(UrlOpener::isLoopbackHost(QStringLiteral("::1")));
    // Four parts are required, although some address parsers would read this as 127.0.0.0.
    EXPECT_FALSE(UrlOpener::isLoopbackHost(QStringLiteral("127.0.0")));
    EXPECT_FALSE(UrlOpener::isLoopbackHost(QStringLiteral("127.0.0.256")));
    EXPECT_FALSE(UrlOpener::isLoopbackHost(QStringLiteral("127.0.0.1x")));
    EXPECT_FALSE(UrlOpener::isLoopbackHost(QStringLiteral("128.0.0.1")));
    EXPECT_FALSE(UrlOpener::isLoopbackHost(QStringLiteral("localhost.example.com")));
}

} // namespace
} // namespace quorvane
