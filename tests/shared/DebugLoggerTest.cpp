/*
 * Shows that the debug logger produces no output by redirecting stdout, stderr and Qt's messages
 * while a piece of code runs. A control test first shows that the capture notices ordinary output,
 * since an empty result would otherwise prove nothing. The remaining test covers how log fields
 * are built and compared.
 */
#include "shared/DebugLogger.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>
#include <type_traits>
#include <unistd.h>

namespace quorvane {
namespace {

// Global because Qt's message handler is a plain function pointer and cannot carry captured state.
int qtMessages = 0;

void countingHandler(QtMsgType, const QMessageLogContext&, const QString&) {
    ++qtMessages;
}

// Everything written to the process's stdout and stderr (and Qt's message handler) while `body` runs.
struct CapturedOutput {
    std::string bytes;
    int qtMessageCount = 0;
};

template <typename F> CapturedOutput capture(F body) {
    // Text buffered earlier has to go out before the redirect, or it would be counted as output of
    // the body.
    std::fflush(stdout);
    std::fflush(stderr);
    // A file rather than a pipe: a chatty logger must fail the test, not block it.
    std::FILE* sink = std::tmpfile();
    EXPECT_NE(sink, nullptr);
    const int sinkFd = ::fileno(sink);
    // Copies of the real streams, needed to put them back after the body has run.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(sinkFd, STDOUT_FILENO);
    ::dup2(sinkFd, STDERR_FILENO);
    qtMessages = 0;
    const auto previous = qInstallMessageHandler(countingHandler);
    body();
    qInstallMessageHandler(previous);
    // Flushes while the redirect is still in place, so the body's buffered text lands in the file
    // and not on the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    // The duplicated descriptors share one file offset, which the writes left at the end, so it is
    // rewound before reading.
    CapturedOutput out;
    ::lseek(sinkFd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(sinkFd, buffer, sizeof buffer)) > 0) {
        out.bytes.append(buffer, static_cast<size_t>(n));
    }
    std::fclose(sink);
    out.qtMessageCount = qtMessages;
    return out;
}

TEST(DebugLogger, CaptureSeesOrdinaryOutput) {
    // The capture itself works, so the silence below means something.
    const auto out = capture([] {
        std::fprintf(stderr, "visible");
        qWarning("also visible");
    });
    // The Qt warning is missing from the bytes because the counting handler replaces Qt's own
    // output.
    EXPECT_EQ(out.bytes, "visible");
    EXPECT_EQ(out.qtMessageCount, 1);
}

TEST(DebugLogger, EntriesGoNowhere) {
    const DebugLogger logger;
    const QString longText(100000, QLatin1Char('x'));
    const auto out = capture([&] {
        logger.log("history.write",
                   {DebugLogField::value("count", QString::number(3)),
                    DebugLogField::text("selection", longText, QStringLiteral("accessibility")),
                    DebugLogField::text("prompt", std::nullopt, std::nullopt, DebugLogTextTruncation::none)});
        logger.log("empty");
        logger.log("vector", std::vector<DebugLogField>(3, DebugLogField::value("k", "v")));
    });
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.qtMessageCount, 0);
    // The logger has no data members, so it cannot be holding entries back for later either.
    EXPECT_TRUE(std::is_empty_v<DebugLogger>);
}

TEST(DebugLogField, PlainValues) {
    const auto text = DebugLogField::text("k", QStringLiteral("t"));
    ASSERT_TRUE(std::holds_alternative<DebugLogField::Text>(text.content));
    const auto& payload = std::get<DebugLogField::Text>(text.content);
    EXPECT_EQ(payload.text, QStringLiteral("t"));
    EXPECT_FALSE(payload.source);
    EXPECT_EQ(payload.truncation, DebugLogTextTruncation::automatic);
    EXPECT_EQ(text, DebugLogField::text("k", QStringLiteral("t")));
    // The truncation mode is part of equality, even when key and text are the same.
    EXPECT_FALSE(text ==
                 DebugLogField::text("k", QStringLiteral("t"), std::nullopt, DebugLogTextTruncation::none));
    EXPECT_FALSE(DebugLogField::value("k", "t") == text);
}

} // namespace
} // namespace quorvane
