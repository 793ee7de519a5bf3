#include "backend/StreamLineReader.h"

namespace quorvane {
namespace {

// Spaces and tabs in the Unicode sense, without the line breaks.
bool isBlank(QChar c) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0B) || c == QChar(0x0C) ||
        c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029)) {
        return false;
    }
    return c.isSpace();
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

bool StreamLineReader::handleLine(QByteArrayView line, const std::function<void(QByteArrayView)>& onPayload) {
    // Cheap test first: a line whose first non-blank byte cannot start "data:" is skipped
    // without decoding it.
    qsizetype first = 0;
    while (first < line.size() && QByteArrayView(" \t\r\v\f").contains(line[first])) {
        ++first;
    }
    if (first == line.size() || (line[first] != 'd' && static_cast<unsigned char>(line[first]) < 0x80)) {
        return false;
    }
    // The usual line, tested and trimmed on its bytes: "data:", ASCII blanks, valid UTF-8. What
    // is left ends or starts with a non-ASCII byte (it may be a Unicode space, which the rules
    // trim too) or is no valid UTF-8, and takes the decoded way below.
    if (line.sliced(first).startsWith("data:")) {
        QByteArrayView payload = line.sliced(first + 5);
        while (!payload.isEmpty() && (payload.front() == ' ' || payload.front() == '\t')) {
            payload = payload.sliced(1);
        }
        // Trailing: every space in the Unicode sense goes; in ASCII that is 0x20 and 0x09-0x0D.
        while (!payload.isEmpty() &&
               (payload.back() == ' ' || (payload.back() >= '\t' && payload.back() <= '\r'))) {
            payload.chop(1);
        }
        const bool asciiEnds = payload.isEmpty() || (static_cast<unsigned char>(payload.front()) < 0x80 &&
                                                     static_cast<unsigned char>(payload.back()) < 0x80);
        if (asciiEnds && payload.isValidUtf8()) {
            if (payload == "[DONE]") {
                return true;
            }
            onPayload(payload);
            return false;
        }
    }
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.startsWith(QLatin1String("data:"))) {
        return false;
    }
    const QString payload = trimBlanks(text.mid(5));
    if (payload == QLatin1String("[DONE]")) {
        return true;
    }
    const QByteArray utf8 = payload.toUtf8();
    onPayload(utf8);
    return false;
}

StreamLineReader::Result
StreamLineReader::feed(QByteArrayView bytes, const std::function<void(const QString& payload)>& onPayload) {
    return feedUtf8(bytes, [&onPayload](QByteArrayView payload) { onPayload(QString::fromUtf8(payload)); });
}

StreamLineReader::Result
StreamLineReader::feedUtf8(QByteArrayView bytes,
                           const std::function<void(QByteArrayView payload)>& onPayload) {
    if (m_done) {
        return Result::done;
    }
    if (m_failed) {
        return Result::lineTooLong;
    }
    m_buffer.append(bytes.data(), bytes.size());
    while (true) {
        const qsizetype newline = m_buffer.indexOf('\n', m_scan);
        if (newline < 0) {
            m_scan = m_buffer.size();
            break;
        }
        const QByteArrayView line(m_buffer.constData() + m_start, newline - m_start);
        m_start = newline + 1;
        m_scan = m_start;
        if (line.size() > m_maxLineBytes) {
            m_failed = true;
            return Result::lineTooLong;
        }
        try {
            if (handleLine(line, onPayload)) {
                m_done = true;
                m_buffer.clear();
                m_start = m_scan = 0;
                return Result::done;
            }
        } catch (...) {
            m_failed = true;
            throw;
        }
    }
    // Keep only the pending line.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    if (m_buffer.size() > m_maxLineBytes) {
        m_failed = true;
        return Result::lineTooLong;
    }
    return Result::needMore;
}

} // namespace quorvane
