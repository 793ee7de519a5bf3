#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace quorvane {

// The text a streamed generation builds piece by piece. The stream appends while its owner is
// suspended in the call; the lock keeps a reader on another thread from seeing half a piece.
class StreamedText {
public:
    StreamedText() = default;
    explicit StreamedText(QString initial) : m_text(std::move(initial)) {}
    StreamedText(const StreamedText&) = delete;
    StreamedText& operator=(const StreamedText&) = delete;

    void append(const QString& piece) {
        std::lock_guard lock(m_mutex);
        m_text += piece;
    }
    QString value() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_text.clear();
    }

private:
    mutable std::mutex m_mutex;
    QString m_text;
};

// The building block of every preview callback handed to a generation run: appends the piece
// to `into`, then hands the same piece (not the text so far) to `forward` when there is one.
inline void accumulateChunkAndForward(const QString& piece, StreamedText& into,
                                      const std::function<void(const QString&)>& forward) {
    into.append(piece);
    if (forward) {
        forward(piece);
    }
}

} // namespace quorvane
