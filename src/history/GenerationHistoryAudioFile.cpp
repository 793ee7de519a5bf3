/*
 * Appends chunks at an offset the object counts itself: the first append takes that offset from
 * the store along with the handle, and each successful write moves it on. Closing only ends this;
 * the count stays readable.
 */
#include "GenerationHistoryAudioFile.h"

#include "history/GenerationHistoryStore.h"

namespace quorvane {

GenerationHistoryAudioFile::GenerationHistoryAudioFile(GenerationHistoryStore& store, QUuid id)
    : m_store(store), m_id(id) {}

void GenerationHistoryAudioFile::append(const QByteArray& chunk) {
    if (m_isClosed) {
        return;
    }
    if (!m_handle.isOpen()) {
        // Opening precedes the chunk checks, so even an empty or refused chunk opens the file.
        auto opened = m_store.withLock([&](const QString&) { return m_store.openAudioHandle(m_id); });
        if (!opened) {
            // The record is gone: its audio is dropped from now on.
            m_isClosed = true;
            return;
        }
        m_handle = std::move(opened->handle);
        m_size = opened->endOffset;
    }
    if (chunk.size() % 2 != 0) {
        throw GenerationHistoryError(GenerationHistoryError::Code::missingAudio);
    }
    // A chunk may end exactly at the limit: at 9,599,998 bytes, 2 more pass and 4 are refused.
    if (m_size + static_cast<quint64>(chunk.size()) >
        static_cast<quint64>(GenerationHistoryStore::maximumAudioBytes)) {
        throw GenerationHistoryError(GenerationHistoryError::Code::missingAudio);
    }
    if (chunk.isEmpty()) {
        return;
    }
    // If the write throws, m_size keeps its old value and the next chunk goes to the same offset.
    m_handle.writeAt(m_size, chunk.constData(), chunk.size());
    m_size += static_cast<quint64>(chunk.size());
}

qint64 GenerationHistoryAudioFile::close() {
    m_isClosed = true;
    m_handle.close();
    return static_cast<qint64>(m_size);
}

} // namespace quorvane
