#pragma once

#include "platform/wayland/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// A pipe made for one transfer of selection data: the write end goes to the owner (over the
// Wayland connection, which sends a copy of it), the read end stays. Throws PasteboardError
// (unavailable) when the process is out of descriptors.
struct TransferPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    static TransferPipe make();
};

// Reads `fd` to its end, blocking the calling thread (never the GUI thread) until `deadline` at
// most. An owner that holds its end open without writing is a hung one. Throws PasteboardError:
// timedOut at the deadline, limitExceeded as soon as more than `byteBudget` bytes came,
// unavailable when the read fails.
QByteArray readPipeToEnd(const UniqueFd& fd, std::int64_t byteBudget,
                         std::chrono::steady_clock::time_point deadline);

// Writes data into pipes handed to us by readers of our own selection, many at once, on a
// thread of its own: a reader that takes its data slowly, or never, holds up neither the GUI
// thread nor the other readers. A pipe whose reader has gone ends that write (the thread blocks
// SIGPIPE, which would otherwise end the whole program); a write not taken in whole within its
// time is given up and the pipe closed. Any thread may queue writes; the destructor gives up
// what is left.
class PipeWriter {
public:
    explicit PipeWriter(QString label);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    void write(UniqueFd fd, QByteArray data, std::chrono::milliseconds timeout);
    // Blocks until every write queued so far has ended (done, refused or given up).
    void drain();

private:
    struct Job {
        UniqueFd fd;
        QByteArray data;
        qsizetype written = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    void loop();

    QString m_label;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<Job> m_queued;
    std::size_t m_running = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quorvane
