#pragma once

#include "history/HistoryAudioHandle.h"

#include <QByteArray>
#include <QUuid>
#include <optional>

namespace quorvane {

class GenerationHistoryStore;

// Append-only writer of one voice record's raw audio ("<UUID>.pcm", 16 kHz mono 16-bit, at most
// 9,600,000 bytes). The first append opens the file under the store's lock; later appends write
// through the open handle without it (no store operation writes audio; the store only creates
// the file empty and deletes it with its record). One owner calls append and close from one
// serial queue; the object has no lock of its own.
class GenerationHistoryAudioFile final {
public:
    GenerationHistoryAudioFile(GenerationHistoryStore& store, QUuid id);
    GenerationHistoryAudioFile(const GenerationHistoryAudioFile&) = delete;
    GenerationHistoryAudioFile& operator=(const GenerationHistoryAudioFile&) = delete;

    // Ignored once closed. Throws GenerationHistoryError::missingAudio for an odd-sized chunk or
    // one that would pass the limit (only that chunk is refused); FileError when the write fails,
    // in which case the file is cut back to what it held before.
    void append(const QByteArray& chunk);
    // Closes the file (once); returns the bytes it holds. Later appends are ignored.
    qint64 close();

    const QUuid& id() const { return m_id; }
    quint64 size() const { return m_size; }
    bool isClosed() const { return m_isClosed; }
    bool isOpen() const { return m_handle.isOpen(); }

private:
    GenerationHistoryStore& m_store;
    QUuid m_id;
    HistoryAudioHandle m_handle;
    quint64 m_size = 0;
    bool m_isClosed = false;
};

} // namespace quorvane
