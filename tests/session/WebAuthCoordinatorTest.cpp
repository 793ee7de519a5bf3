/*
 * Drives the coordinator of the browser sign-in through its two halves: starting an attempt and
 * judging the callback that comes back. A fake service supplies the authorisation address, the
 * state and the expiry, a recording opener stands in for the browser, and a fake clock moves time.
 * The shared thread is pendingState: a successful start sets it, and a callback is judged against
 * it. The tests fix which outcomes clear that state and which leave it alone.
 */
#include "session/WebAuthCoordinator.h"
#include "RecordingUrlOpener.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"

#include "core/Localization.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The coordinator reads these fields by name. An expiresAt left at 0 lies in the distant past,
// which counts as no usable expiry, so tests that do not set it get an attempt without a time
// limit.
struct StartAnswer {
    QString authorizationUrl;
    QString state;
    qint64 expiresAt = 0;
};

// Stands in for AuthService: answers the start request or fails with a backend error.
struct FakeStartService {
    // A test must set one of the two before starting. The failure is looked at first, and
    // dereferencing an empty answer would be undefined behaviour.
    std::optional<StartAnswer> answer;
    std::optional<BackendAPIError> failure;
    QStringList schemes;

    // The service has no base class, so start() accepts it by the shape of this method. As this is
    // a coroutine, the exception is kept in the task and reaches the coordinator when it awaits
    // the result.
    QCoro::Task<StartAnswer> startAppleWebAuth(QString scheme) {
        schemes.append(scheme);
        if (failure) {
            throw *failure;
        }
        co_return *answer;
    }
};

using Kind = WebAuthCallbackResult::Kind;

TEST(WebAuthStart, KeepsTheStateAndOpensTheSafePage) {
    test::RecordingUrlOpener browser;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser);
    FakeStartService service;
    service.answer =
        StartAnswer{QStringLiteral("https://appleid.example.com/auth?x=1"), QStringLiteral("st-1")};
    test::run(coordinator.start(service));
    EXPECT_EQ(service.schemes, QStringList{QStringLiteral("quorvane")});
    EXPECT_EQ(coordinator.pendingState, QStringLiteral("st-1"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().toString(), QStringLiteral("https://appleid.example.com/auth?x=1"));
}

struct UnsafeCase {
    const char* name;
    const char* address;
    // False makes the opener itself report failure, which must end in the same error as an unsafe
    // address.
    bool browserSucceeds;
};

class WebAuthUnsafeStart : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(WebAuthUnsafeStart, FailsAsAnInvalidAddressAndLeavesNothingPending) {
    const UnsafeCase& c = GetParam();
    test::RecordingUrlOpener browser;
    browser.succeeds = c.browserSucceeds;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser);
    // An older state is planted to show that a rejected address clears it too. A backend failure,
    // tested further down, keeps it.
    coordinator.pendingState = QStringLiteral("older");
    FakeStartService service;
    service.answer = StartAnswer{QString::fromUtf8(c.address), QStringLiteral("st-2")};
    const auto error = test::thrownBy([&] { test::run(coordinator.start(service)); });
    const auto* backend = errorAs<BackendAPIError>(error);
    // errorAs yields null for an exception of another type or for none at all, so this must be
    // fatal before the pointer is used.
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->kind(), BackendAPIError::Kind::unknownError);
    EXPECT_EQ(backend->payload(), L(QStringLiteral("mac.error.apple_web_auth.invalid_url")));
    EXPECT_FALSE(coordinator.pendingState.has_value());
    // In the row where the browser refuses, the address is fine and does reach the opener, so an
    // empty list can be demanded only of the other rows.
    if (c.browserSucceeds) {
        EXPECT_TRUE(browser.opened.isEmpty()) << "an unsafe address reached the browser";
    }
}

// The rows cover text that does not parse, addresses without a scheme or a host, and schemes that
// must not be opened. The https row is acceptable as an address and fails only because the opener
// refuses it.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WebAuthUnsafeStart,
    ::testing::Values(UnsafeCase{"unparsable", "http://[::1", true},
                      UnsafeCase{"relative", "/auth/start", true}, UnsafeCase{"empty", "", true},
                      UnsafeCase{"file", "file:///home/user/.bashrc", true},
                      UnsafeCase{"foreign_scheme", "quorvane://auth/apple/callback?code=a&state=b", true},
                      UnsafeCase{"plain_http_remote", "http://appleid.example.com/auth", true},
                      UnsafeCase{"https_without_host", "https:///auth", true},
                      UnsafeCase{"browser_refuses", "https://appleid.example.com/auth", false}),
    [](const ::testing::TestParamInfo<UnsafeCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(WebAuthStart, LoopbackHttpIsTheLocalBackend) {
    test::RecordingUrlOpener browser;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser);
    FakeStartService service;
    // Plain http passes here because the host is the loopback address. The same scheme with a
    // remote host is among the refused rows above.
    service.answer = StartAnswer{QStringLiteral("http://127.0.0.1:8787/auth/apple/web/authorize?state=s"),
                                 QStringLiteral("s")};
    test::run(coordinator.start(service));
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(coordinator.pendingState, QStringLiteral("s"));
}

TEST(WebAuthStart, ABackendFailurePassesUnchangedAndKeepsTheOldState) {
    test::RecordingUrlOpener browser;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser);
    coordinator.pendingState = QStringLiteral("older");
    FakeStartService service;
    service.failure = BackendAPIError::coded(QStringLiteral("RATE_LIMITED"));
    const auto error = test::thrownBy([&] { test::run(coordinator.start(service)); });
    const auto* backend = errorAs<BackendAPIError>(error);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(*backend, BackendAPIError::coded(QStringLiteral("RATE_LIMITED")));
    // The start request fails before there is a new state or address to judge, so an attempt
    // already waiting for its callback can still be completed.
    EXPECT_EQ(coordinator.pendingState, QStringLiteral("older"));
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST(WebAuthCallback, ConsumesOnlyThePendingState) {
    test::RecordingUrlOpener browser;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser);
    const QString right = QStringLiteral("quorvane://auth/apple/callback?code=c1&state=s1");
    const QString foreign = QStringLiteral("quorvane://auth/apple/callback?code=c1&state=other");

    // Nothing pending: a well-formed callback is ignored.
    EXPECT_EQ(coordinator.validateCallback(right).kind, Kind::ignored);

    // Setting the field directly replaces a full start and leaves the attempt without an expiry.
    coordinator.pendingState = QStringLiteral("s1");
    EXPECT_EQ(coordinator.validateCallback(foreign).kind, Kind::ignored);
    EXPECT_EQ(coordinator.pendingState, QStringLiteral("s1"));
    // A malformed one is invalid and leaves the state for the owner to clear.
    EXPECT_EQ(
        coordinator.validateCallback(QStringLiteral("quorvane://auth/apple/callback?code=&state=s1")).kind,
        Kind::invalid);
    EXPECT_EQ(coordinator.pendingState, QStringLiteral("s1"));

    // A match uses the state up. That makes the callback single-use, because the repeat below
    // finds nothing to compare with.
    const auto valid = coordinator.validateCallback(right);
    EXPECT_EQ(valid.kind, Kind::valid);
    EXPECT_EQ(valid.code, QStringLiteral("c1"));
    EXPECT_EQ(valid.state, QStringLiteral("s1"));
    EXPECT_FALSE(coordinator.pendingState.has_value());
    // The same URL again finds nothing pending.
    EXPECT_EQ(coordinator.validateCallback(right).kind, Kind::ignored);
}

// The state is taken until the "expiresAt" of the start answer (seconds since 1970), read on the
// injected clock; an expiry already past when the answer comes means the clocks disagree.
TEST(WebAuthCallback, ThePendingStateExpiresWhenTheBackendSaid) {
    const qint64 start = 1'700'000'000;
    struct Case {
        const char* name;
        qint64 expiresAt;
        qint64 callbackAfterSeconds;
        // Empty means that the coordinator keeps no expiry at all, as opposed to one with no time
        // left.
        std::optional<qint64> expectedLeftSeconds;
        Kind expected;
    };
    // The limit itself is already too late: with 600 seconds granted, a callback after 599 is
    // valid and one after 600 is expired. An expiry at or before the moment of the answer is
    // dropped, so the row with start - 5 still accepts a callback 3600 seconds later.
    const Case cases[] = {
        {"in time", start + 600, 599, 600, Kind::valid},
        {"at the moment it expires", start + 600, 600, 600, Kind::expired},
        {"after it expired", start + 600, 3600, 600, Kind::expired},
        {"expiry already past: the clocks disagree", start - 5, 3600, std::nullopt, Kind::valid},
        {"expiry at the very moment of the answer", start, 1, std::nullopt, Kind::valid},
    };
    // Every row gets its own clock and coordinator, since both the advanced time and the used-up
    // state would spoil the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingUrlOpener browser;
        test::FakeClock clock(QDateTime::fromSecsSinceEpoch(start, Qt::UTC));
        WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &browser, &clock);
        FakeStartService service;
        service.answer = StartAnswer{QStringLiteral("https://appleid.example.com/auth"), QStringLiteral("st"),
                                     c.expiresAt};
        test::run(coordinator.start(service));
        const auto left = coordinator.timeUntilExpiry();
        ASSERT_EQ(left.has_value(), c.expectedLeftSeconds.has_value());
        if (left) {
            EXPECT_EQ(*left, std::chrono::seconds(*c.expectedLeftSeconds));
        }
        // The fake clock takes milliseconds, the table holds seconds.
        clock.advance(c.callbackAfterSeconds * 1000);
        EXPECT_EQ(coordinator.hasExpired(), c.expected == Kind::expired);
        // Another state is not this attempt's, expired or not.
        EXPECT_EQ(
            coordinator.validateCallback(QStringLiteral("quorvane://auth/apple/callback?code=c&state=other"))
                .kind,
            Kind::ignored);
        const auto result =
            coordinator.validateCallback(QStringLiteral("quorvane://auth/apple/callback?code=c&state=st"));
        EXPECT_EQ(result.kind, c.expected);
        // An expired callback uses the state up just as a valid one does, unlike a foreign or
        // malformed one.
        EXPECT_FALSE(coordinator.pendingState.has_value());
        if (c.expected == Kind::expired) {
            // The code is withheld, so a caller that overlooks the kind has nothing to exchange.
            EXPECT_TRUE(result.code.isEmpty());
            EXPECT_EQ(coordinator.timeUntilExpiry(), std::nullopt);
        }
    }
}

} // namespace
} // namespace quorvane
