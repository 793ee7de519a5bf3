#pragma once

#include <QString>
#include <QtGlobal>
#include <utility>

namespace quorvane {

// The open, writable raw audio file of one record. Move-only; closing (or destruction) releases
// the descriptor. Writes go to the current position, which the store leaves at the end.
class HistoryAudioHandle {
public:
    HistoryAudioHandle() = default;
    HistoryAudioHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    HistoryAudioHandle(HistoryAudioHandle&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    HistoryAudioHandle& operator=(HistoryAudioHandle&& other) noexcept;
    HistoryAudioHandle(const HistoryAudioHandle&) = delete;
    HistoryAudioHandle& operator=(const HistoryAudioHandle&) = delete;
    ~HistoryAudioHandle() { close(); }

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const QString& path() const { return m_path; }

    // Writes all of `data` at `offset`. When the write fails part-way the file is cut back to
    // `offset`, so what was there before stays intact; then throws FileError.
    void writeAt(quint64 offset, const char* data, qsizetype size);
    // Failures to close are ignored: the audio already written stays.
    void close() noexcept;

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace quorvane
