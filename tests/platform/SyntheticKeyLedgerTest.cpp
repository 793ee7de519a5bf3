#include "platform/x11/SyntheticKeyLedger.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {
SyntheticKeyLedger::Clock::time_point fakeNow = SyntheticKeyLedger::Clock::time_point{} + 1h;
SyntheticKeyLedger::Clock::time_point readFakeNow() {
    return fakeNow;
}
} // namespace

TEST(SyntheticKeyLedgerTest, TakesOnlyExpectedStepsOnceEachAndExpiresTheRest) {
    SyntheticKeyLedger ledger;
    ledger.setClockForTesting(&readFakeNow);
    constexpr std::uint32_t ctrl = 37, v = 55, k = 45;
    ledger.expect({{ctrl, true}, {v, true}, {v, false}, {ctrl, false}}, 500ms);

    EXPECT_TRUE(ledger.consume(ctrl, true));
    EXPECT_FALSE(ledger.consume(k, true));    // a real K is not ours
    EXPECT_FALSE(ledger.consume(ctrl, true)); // each step counts once
    EXPECT_TRUE(ledger.consume(v, true));
    EXPECT_TRUE(ledger.consume(v, false));
    EXPECT_EQ(ledger.pendingCount(), 1u); // the Ctrl release is still expected

    fakeNow += 501ms;
    EXPECT_EQ(ledger.pendingCount(), 0u);
    EXPECT_FALSE(ledger.consume(ctrl, false)); // too late: from now on a real key
}

TEST(SyntheticKeyLedgerTest, ReleaseIsNotTakenForPressOfTheSameKey) {
    SyntheticKeyLedger ledger;
    ledger.expect({{55, false}});
    EXPECT_FALSE(ledger.consume(55, true));
    EXPECT_TRUE(ledger.consume(55, false));
}
