/*
 * Carries clipboard data through pipes, inward on the calling thread and outward on PipeWriter's
 * own thread. Reading takes chunks from a non-blocking descriptor and sleeps in poll while the
 * pipe is empty. For writing, write() queues a job under m_mutex and wakes the thread, which moves
 * queued jobs into a list of its own, polls their pipes together and closes those that are done,
 * failed or late. m_running tells drain() how many jobs the thread holds outside the queue.
 */
#include "platform/wayland/DataControlPipes.h"

#include "platform/Pasteboard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

namespace quorvane {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int millisecondsUntil(Clock::time_point deadline) {
    // With 2.7 ms left the cast gives 2 and the wait is 3. A deadline 5 ms past gives -4, clamped
    // to 0, since a negative timeout would make poll wait without limit.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // Rounded up, so a poll never returns just before its deadline and spins.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

} // namespace

TransferPipe TransferPipe::make() {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps a started child process from inheriting the write end, which would hold
    // the pipe open and hide its end from the reader.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw PasteboardError(PasteboardError::Kind::unavailable);
    }
    return TransferPipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

QByteArray readPipeToEnd(const UniqueFd& fd, std::int64_t byteBudget, Clock::time_point deadline) {
    setNonBlocking(fd.get());
    QByteArray data;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        // End of file comes only once all copies of the write end are closed, so the caller must
        // have closed its own before reading.
        if (count == 0) {
            return data;
        }
        if (count > 0) {
            // Checked before appending, so data stays within the budget: with 100000 allowed and
            // 65536 held, a chunk of 40000 throws.
            if (data.size() + count > byteBudget) {
                throw PasteboardError(PasteboardError::Kind::limitExceeded);
            }
            data.append(chunk, static_cast<qsizetype>(count));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            throw PasteboardError(PasteboardError::Kind::unavailable);
        }
        if (Clock::now() >= deadline) {
            throw PasteboardError(PasteboardError::Kind::timedOut);
        }
        pollfd descriptor{fd.get(), POLLIN, 0};
        ::poll(&descriptor, 1, millisecondsUntil(deadline));
    }
}

PipeWriter::PipeWriter(QString label) : m_label(std::move(label)) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead.reset(ends[0]);
        m_wakeWrite.reset(ends[1]);
    }
    m_thread = std::thread([this] { loop(); });
}

PipeWriter::~PipeWriter() {
    {
        // Set before the wake byte, so the pass that byte causes sees the flag and the join can
        // finish.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    const char wake = 0;
    [[maybe_unused]] const auto sent = ::write(m_wakeWrite.get(), &wake, 1);
    m_thread.join();
}

void PipeWriter::write(UniqueFd fd, QByteArray data, milliseconds timeout) {
    setNonBlocking(fd.get());
    {
        std::lock_guard lock(m_mutex);
        // The deadline counts from queueing, not from the first byte written.
        m_queued.push_back(Job{std::move(fd), std::move(data), 0, Clock::now() + timeout});
    }
    const char wake = 0;
    // Without this byte the thread could sleep in poll until an older job's deadline. If the wake
    // pipe is full the write fails harmlessly, as the unread bytes already end the poll.
    [[maybe_unused]] const auto sent = ::write(m_wakeWrite.get(), &wake, 1);
}

void PipeWriter::drain() {
    std::unique_lock lock(m_mutex);
    // Both conditions are needed, because a job taken by the thread has left m_queued but is not
    // yet written.
    m_idle.wait(lock, [this] { return m_queued.empty() && m_running == 0; });
}

void PipeWriter::loop() {
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), m_label.left(15).toLocal8Bit().constData());
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::vector<Job> jobs;
    std::vector<pollfd> descriptors;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            for (Job& job : m_queued) {
                jobs.push_back(std::move(job));
            }
            m_queued.clear();
            // Updated under the same lock that empties the queue, so drain() cannot see a job in
            // neither place.
            m_running = jobs.size();
            if (jobs.empty()) {
                m_idle.notify_all();
            }
            if (m_stopping) {
                return;
            }
        }
        // Slot 0 is the wake pipe, so the job at index i has its poll result at i + 1.
        descriptors.assign(1, pollfd{m_wakeRead.get(), POLLIN, 0});
        Clock::time_point nearest = Clock::now() + std::chrono::hours(1);
        for (const Job& job : jobs) {
            descriptors.push_back(pollfd{job.fd.get(), POLLOUT, 0});
            nearest = std::min(nearest, job.deadline);
        }
        ::poll(descriptors.data(), descriptors.size(), millisecondsUntil(nearest));
        char wakes[64];
        while (::read(m_wakeRead.get(), wakes, sizeof wakes) > 0) {
        }
        const auto now = Clock::now();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Job& job = jobs[i];
            bool ended = false;
            // Error events count too: when the reader has closed its end, the write below fails
            // and ends the job.
            if (descriptors[i + 1].revents != 0) {
                while (job.written < job.data.size()) {
                    const ssize_t count = ::write(job.fd.get(), job.data.constData() + job.written,
                                                  static_cast<std::size_t>(job.data.size() - job.written));
                    if (count > 0) {
                        job.written += count;
                    } else if (count < 0 && errno == EINTR) {
                        continue;
                    } else {
                        const int error = count < 0 ? errno : 0;
                        if (error == EPIPE) {
                            // Take the signal the write raised for this thread: the reader left.
                            const timespec none{};
                            sigtimedwait(&pipeSignal, nullptr, &none);
                        }
                        // A full pipe is not an end. Of 200000 bytes a 65536-byte pipe takes the
                        // first 65536, then EAGAIN leaves the job for a later pass, which goes on
                        // from job.written.
                        ended = error != EAGAIN;
                        break;
                    }
                }
            }
            if (job.written == job.data.size() || ended || now >= job.deadline) {
                job.fd.reset();
            }
        }
        // Erased only after the loop, since removing a job earlier would shift the others away
        // from their poll slots.
        std::erase_if(jobs, [](const Job& job) { return !job.fd; });
    }
}

} // namespace quorvane
