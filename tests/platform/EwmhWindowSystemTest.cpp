#include "platform/x11/EwmhWindowSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace quorvane {
namespace {

// A terminal is told by the multiplexer side of a pseudo-terminal among its open files; a
// program merely started from a terminal holds the other side only.
TEST(EwmhWindowSystemTest, AProcessHoldingAPseudoTerminalMultiplexerIsATerminal) {
    EwmhWindowSystem windows;
    const std::int64_t self = ::getpid();
    EXPECT_FALSE(windows.holdsPseudoTerminal(self));

    const int multiplexer = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(multiplexer, 0);
    EXPECT_TRUE(windows.holdsPseudoTerminal(self));
    ASSERT_EQ(::grantpt(multiplexer), 0);
    ASSERT_EQ(::unlockpt(multiplexer), 0);
    const int subsidiary = ::open(::ptsname(multiplexer), O_RDWR | O_NOCTTY);
    ASSERT_GE(subsidiary, 0);
    ::close(multiplexer);
    EXPECT_FALSE(windows.holdsPseudoTerminal(self)) << "only the subsidiary side is open";
    ::close(subsidiary);

    // No process, or none there.
    EXPECT_FALSE(windows.holdsPseudoTerminal(0));
    EXPECT_FALSE(windows.holdsPseudoTerminal(1 << 30));
}

} // namespace
} // namespace quorvane
