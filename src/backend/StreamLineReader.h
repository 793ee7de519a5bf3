#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace quorvane {

// Splits the body of a streamed answer into lines as bytes arrive and hands on the payload of
// every "data:" line at once. Lines end with 0x0A; each is decoded as UTF-8 (invalid sequences
// become U+FFFD) and trimmed, so "\r\n" works like "\n". Blank lines, comments (":") and the
// other event-stream fields are skipped; the prefix test is case-sensitive. A payload of
// "[DONE]" ends the answer: nothing after it is read.
//
// A line longer than the cap is refused rather than buffered without bound.
class StreamLineReader {
public:
    static constexpr qsizetype defaultMaxLineBytes = 1024 * 1024;

    enum class Result {
        needMore,    // every complete line was handled; waiting for more bytes
        done,        // "[DONE]" was read
        lineTooLong, // a line grew past the cap
    };

    explicit StreamLineReader(qsizetype maxLineBytes = defaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Handles every line completed by `bytes`; `onPayload` gets the text after "data:", trimmed of
    // spaces and tabs. An exception from `onPayload` stops the reader and propagates.
    Result feed(QByteArrayView bytes, const std::function<void(const QString& payload)>& onPayload);
    // The same lines and payloads, each handed on as its UTF-8 bytes (exactly the text above,
    // encoded), valid only during the call: for a caller that parses bytes anyway.
    Result feedUtf8(QByteArrayView bytes, const std::function<void(QByteArrayView payload)>& onPayload);

    // Bytes after the last line break (an unterminated last line when the body has ended).
    bool hasPendingBytes() const { return m_buffer.size() > m_start; }
    bool isDone() const { return m_done; }

private:
    // Returns true at "[DONE]".
    bool handleLine(QByteArrayView line, const std::function<void(QByteArrayView)>& onPayload);

    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte of the pending line
    qsizetype m_scan = 0;  // bytes before this hold no line break
    bool m_done = false;
    bool m_failed = false;
};

} // namespace quorvane
