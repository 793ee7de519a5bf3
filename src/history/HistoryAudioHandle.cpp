/*
 * Owns the POSIX descriptor of an audio file and writes blocks to it at explicit offsets; -1 marks
 * a closed handle. Moving a handle and closing it both leave -1 behind, so a later close() does
 * nothing and the descriptor is not closed twice.
 */
#include "HistoryAudioHandle.h"

#include "core/Files.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorvane {

HistoryAudioHandle& HistoryAudioHandle::operator=(HistoryAudioHandle&& other) noexcept {
    if (this != &other) {
        // Must come before the exchange, which overwrites the number of the descriptor held so far
        // and would leave that file open.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void HistoryAudioHandle::writeAt(quint64 offset, const char* data, qsizetype size) {
    if (m_fd < 0) {
        throw FileError(m_path, QStringLiteral("the audio file is not open"));
    }
    qsizetype written = 0;
    while (written < size) {
        // pwrite may take fewer bytes than asked: of 1000 bytes at offset 4000, 600 taken leaves
        // 400 to go at 4600.
        const auto n = ::pwrite(m_fd, data + written, static_cast<size_t>(size - written),
                                static_cast<off_t>(offset + static_cast<quint64>(written)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Read errno before ftruncate below can change it.
            const QString reason = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                         : QStringLiteral("nothing could be written");
            // A torn chunk would leave the audio odd-sized or misaligned and the record
            // unretryable: cut it back to what was there.
            if (written > 0) {
                while (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0 && errno == EINTR) {
                }
            }
            throw FileError(m_path, reason);
        }
        written += n;
    }
}

void HistoryAudioHandle::close() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace quorvane
