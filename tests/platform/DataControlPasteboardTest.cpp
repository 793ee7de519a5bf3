/*
 * Checks the parts of the clipboard code that need no compositor: which offered types a copy
 * keeps, which type text is read in, and how pipe transfers end. The first two are tables run
 * through static functions of DataControlPasteboard. The pipe tests pair a PipeWriter, which takes
 * over the write end and works while the test goes on, with readPipeToEnd on the read end. A read
 * ends with the data, at its byte budget or at its deadline, and the latter two surface as a
 * PasteboardError whose kind the tests compare.
 */
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/DataControlPipes.h"

#include <gtest/gtest.h>

#include <QThread>
#include <fcntl.h>

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Keeps order and duplicates as given, since the tables below test both.
std::vector<QString> types(std::initializer_list<const char*> names) {
    std::vector<QString> list;
    for (const char* name : names) {
        list.push_back(QString::fromLatin1(name));
    }
    return list;
}

// Turns a throw into a value that can be compared. A body that does not throw records a failure
// here, and the kind returned then differs from the two the caller expects, so its comparison
// fails too. Exceptions of other types pass through.
PasteboardError::Kind errorKind(const std::function<void()>& body) {
    try {
        body();
    } catch (const PasteboardError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no PasteboardError";
    return PasteboardError::Kind::unavailable;
}

// The lists are compared as vectors, so the order of the kept types counts as well as their
// presence. A type may be dropped because of its neighbours: image/bmp goes when image/png is
// offered beside it and stays when it is alone.
TEST(DataControlPasteboardTest, WhatACopyKeepsOfAnOffer) {
    struct Case {
        const char* name;
        std::vector<QString> offered;
        std::vector<QString> kept;
    };
    const Case cases[] = {
        {"wl-copy's text aliases are all kept, in order",
         types({"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"}),
         types({"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"})},
        {"an application's own types and the markers",
         types({"text/html", "application/x-custom", "x-kde-passwordManagerHint",
                "org.nspasteboard.TransientType"}),
         types({"text/html", "application/x-custom", "x-kde-passwordManagerHint",
                "org.nspasteboard.TransientType"})},
        {"X protocol targets passed on by XWayland",
         types({"SAVE_TARGETS", "TIMESTAMP", "MULTIPLE", "TARGETS", "UTF8_STRING"}), types({"UTF8_STRING"})},
        {"GTK's in-process buffer",
         types({"GTK_TEXT_BUFFER_CONTENTS", "application/x-gtk-text-buffer-rich-text", "text/plain"}),
         types({"text/plain"})},
        {"image conversions beside the PNG",
         types({"image/bmp", "image/png", "image/jpeg", "application/x-qt-image"}), types({"image/png"})},
        {"an image without PNG is kept", types({"image/bmp"}), types({"image/bmp"})},
        {"duplicates and empty names", types({"text/plain", "", "text/plain"}), types({"text/plain"})},
        {"an empty offer", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DataControlPasteboard::keptTypes(c.offered), c.kept);
    }
}

// The choice follows a fixed ranking and not the order of the offer: STRING comes first in the
// first four cases, yet it is chosen only when nothing better is there. With no text type the
// result is nullopt.
TEST(DataControlPasteboardTest, TheTypeTextIsReadIn) {
    struct Case {
        std::vector<QString> offered;
        std::optional<QString> type;
    };
    const Case cases[] = {
        {types({"STRING", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"}),
         QStringLiteral("text/plain;charset=utf-8")},
        {types({"STRING", "text/plain", "UTF8_STRING"}), QStringLiteral("UTF8_STRING")},
        {types({"STRING", "text/plain"}), QStringLiteral("text/plain")},
        {types({"STRING"}), QStringLiteral("STRING")},
        {types({"text/html", "image/png"}), std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the empty offer gets a label of its own.
        SCOPED_TRACE(c.offered.empty() ? std::string("none") : c.offered.front().toStdString());
        EXPECT_EQ(DataControlPasteboard::textType(c.offered), c.type);
    }
}

TEST(DataControlPasteboardTest, AReadStopsAtItsByteBudgetAndItsDeadline) {
    // 102400 bytes, more than the 64 KiB a Linux pipe holds by default, so the writer can finish
    // only while the reader is taking data. The budgets below are then 102400, which passes,
    // 102399, which is exceeded, and 204800, which is never reached.
    const QByteArray data(100 * 1024, 'x');
    struct Case {
        const char* name;
        std::int64_t budget;
        bool writerCloses;
        std::optional<PasteboardError::Kind> error;
    };
    const Case cases[] = {
        {"exactly the budget", data.size(), true, std::nullopt},
        {"one byte more than the budget", data.size() - 1, true, PasteboardError::Kind::limitExceeded},
        {"an owner that keeps its end open", data.size() * 2, false, PasteboardError::Kind::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPipe pipe = TransferPipe::make();
        PipeWriter writer(QStringLiteral("test-writer"));
        UniqueFd heldOpen;
        if (!c.writerCloses) {
            // A second descriptor for the same write end. The reader sees the end of the data only
            // when every copy is closed, so this one keeps it waiting after the writer is done. It
            // has to be made before the original is moved away below.
            heldOpen.reset(::fcntl(pipe.writeEnd.get(), F_DUPFD_CLOEXEC, 0));
        }
        writer.write(std::move(pipe.writeEnd), data, std::chrono::seconds(10));
        // The deadline is only reached when the data never ends.
        const auto deadline = Clock::now() + (c.writerCloses ? std::chrono::seconds(30) : milliseconds(50));
        if (c.error) {
            EXPECT_EQ(errorKind([&] { readPipeToEnd(pipe.readEnd, c.budget, deadline); }), *c.error);
        } else {
            EXPECT_EQ(readPipeToEnd(pipe.readEnd, c.budget, deadline), data);
        }
    }
}

// One writer serves all the pipes here, so a reader that left or stalled must not spoil the
// transfers that come after it.
TEST(DataControlPasteboardTest, AWriterOutlivesItsReaders) {
    PipeWriter writer(QStringLiteral("test-writer"));
    // A reader that leaves before taking its data: the write ends, the program does not (the
    // write raises SIGPIPE, whose default action would end the process).
    TransferPipe gone = TransferPipe::make();
    // Closed before the write is queued, so the write is sure to find no reader.
    gone.readEnd.reset();
    writer.write(std::move(gone.writeEnd), QByteArray(1024 * 1024, 'g'), std::chrono::seconds(10));
    // A reader that never reads: the write is given up at its deadline and the pipe closed, so
    // the reader sees the end of what fitted in.
    TransferPipe stalled = TransferPipe::make();
    writer.write(std::move(stalled.writeEnd), QByteArray(1024 * 1024, 's'), milliseconds(0));
    // Nothing is read until the writer is drained. A reader emptying the pipe earlier would make
    // room for more of the data, and the transfer might not be cut short.
    writer.drain();
    const QByteArray partial =
        readPipeToEnd(stalled.readEnd, 1024 * 1024, Clock::now() + std::chrono::seconds(5));
    // How much fitted depends on the pipe, so only two things are checked: the data was cut short,
    // and what did arrive is unaltered.
    EXPECT_LT(partial.size(), 1024 * 1024);
    EXPECT_EQ(partial, QByteArray(partial.size(), 's'));
    // Later readers still get their data whole, several at once.
    std::vector<TransferPipe> pipes;
    // Each transfer of 300 KiB is larger than a default pipe buffer, so none of the three can
    // complete before its own reader starts.
    for (int i = 0; i < 3; ++i) {
        pipes.push_back(TransferPipe::make());
        writer.write(std::move(pipes.back().writeEnd), QByteArray(300 * 1024, char('a' + i)),
                     std::chrono::seconds(30));
    }
    // Read in the reverse of the order they were queued. A writer that finished one pipe before
    // starting the next would be stuck on the first, still unread, while this loop waits for the
    // last.
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readPipeToEnd(pipes[static_cast<std::size_t>(i)].readEnd, 1024 * 1024,
                                Clock::now() + std::chrono::seconds(30)),
                  QByteArray(300 * 1024, char('a' + i)));
    }
}

} // namespace
} // namespace quorvane
