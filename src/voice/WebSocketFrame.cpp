/*
 * Builds masked client frames and turns the server's byte stream back into events. Outgoing
 * payloads pass through appendWebSocketFrame, which writes header, key and masked bytes into one
 * grown buffer. Incoming bytes go to feed, which stores them in m_buffer and runs decodeOne until
 * a whole frame is no longer there; m_offset marks how far the buffer is consumed, while
 * m_inMessage, m_messageType and m_message carry a fragmented message from one call to the next.
 * Broken rules end in fail, which records the error and throws it.
 */
#include "voice/WebSocketFrame.h"

#include "shared/ErrorContract.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <cstring>

namespace quorvane {

QString WebSocketProtocolError::localizedDescription() const {
    // The user learns only that the connection failed; `reason` is for diagnostics.
    return errorContractMessage(ErrorCode::networkUnavailable);
}

WebSocketMask makeWebSocketMask() {
    const quint32 value = QRandomGenerator::system()->generate();
    WebSocketMask mask;
    std::memcpy(mask.data(), &value, 4);
    return mask;
}

void appendWebSocketFrame(QByteArray& out, WebSocketOpcode opcode, QByteArrayView payload,
                          WebSocketMask mask) {
    const auto length = static_cast<quint64>(payload.size());
    const qsizetype start = out.size();
    // The header starts with two fixed bytes and the four key bytes. A length up to 125 fits in
    // the second byte; up to 65,535 takes two more bytes, and beyond that eight more. A 200-byte
    // payload so gets 8 header bytes, one of 70,000 gets 14.
    qsizetype header = 2 + 4;
    if (length > 65'535) {
        header += 8;
    } else if (length > 125) {
        header += 2;
    }
    // What `out` already held stays in front, at 0 to `start`. The resize may move the storage, so
    // the write pointer is taken only afterwards, and `payload` must not be a view into `out`.
    out.resize(start + header + payload.size());
    auto* p = reinterpret_cast<quint8*>(out.data()) + start;
    *p++ = 0x80 | static_cast<quint8>(opcode);
    if (length > 65'535) {
        *p++ = 0x80 | 127;
        qToBigEndian<quint64>(length, p);
        p += 8;
    } else if (length > 125) {
        *p++ = 0x80 | 126;
        qToBigEndian<quint16>(static_cast<quint16>(length), p);
        p += 2;
    } else {
        *p++ = 0x80 | static_cast<quint8>(length);
    }
    std::memcpy(p, mask.data(), 4);
    p += 4;
    const auto* in = reinterpret_cast<const quint8*>(payload.data());
    // Four bytes at a time: the key repeats every four bytes.
    quint32 key;
    std::memcpy(&key, mask.data(), 4);
    qsizetype i = 0;
    const qsizetype n = payload.size();
    // The copies through memcpy allow any alignment of both buffers. XOR works on each byte alone,
    // so the machine's byte order does not change the result.
    for (; i + 4 <= n; i += 4) {
        quint32 word;
        std::memcpy(&word, in + i, 4);
        word ^= key;
        std::memcpy(p + i, &word, 4);
    }
    // `i` is a multiple of four here, so the tail starts again at key byte 0. A 10-byte payload
    // takes two words, then bytes 8 and 9 use mask[0] and mask[1].
    for (; i < n; ++i) {
        p[i] = in[i] ^ mask[static_cast<size_t>(i & 3)];
    }
}

QByteArray encodeWebSocketFrame(WebSocketOpcode opcode, QByteArrayView payload, WebSocketMask mask) {
    QByteArray out;
    // 14 is the largest header: 2 fixed bytes, 8 of extended length and 4 of key. Appending then
    // needs no second allocation.
    out.reserve(payload.size() + 14);
    appendWebSocketFrame(out, opcode, payload, mask);
    return out;
}

QByteArray webSocketClosePayload(quint16 code) {
    QByteArray payload(2, Qt::Uninitialized);
    // Code 1000 becomes the bytes 03 E8.
    qToBigEndian<quint16>(code, payload.data());
    return payload;
}

WebSocketFrameDecoder::WebSocketFrameDecoder(qsizetype maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes) {}

void WebSocketFrameDecoder::fail(quint16 code, const QString& reason) {
    // Stored before the throw, so that feed can repeat it. Clearing m_buffer invalidates pointers
    // into it, which is fine for decodeOne because this call never returns there. Events appended
    // before the bad frame stay in the caller's vector.
    m_failure.emplace(code, reason);
    m_buffer.clear();
    m_offset = 0;
    m_message.clear();
    throw *m_failure;
}

void WebSocketFrameDecoder::feed(QByteArrayView bytes, std::vector<Event>& events) {
    if (m_failure) {
        throw *m_failure;
    }
    m_buffer.append(bytes);
    while (decodeOne(events)) {
    }
    // Drop consumed bytes once they are the larger part, so the buffer never grows beyond one
    // frame plus one read.
    if (m_offset > 0 && m_offset * 2 >= m_buffer.size()) {
        // The unread rest moves to the front. With 600 of 1000 bytes consumed, 400 are moved; with
        // 300 consumed nothing moves yet, so a move never copies more bytes than it frees.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}

// Takes one frame off the buffer and returns true, or returns false when bytes are missing. A
// false return has changed no state: m_offset moves only once the whole frame is present, so the
// next call reads the same header again.
bool WebSocketFrameDecoder::decodeOne(std::vector<Event>& events) {
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < 2) {
        return false;
    }
    const auto* p = reinterpret_cast<const quint8*>(m_buffer.constData()) + m_offset;
    const bool fin = p[0] & 0x80;
    if (p[0] & 0x70) {
        fail(WebSocketCloseCode::protocolError, QStringLiteral("reserved bits set without an extension"));
    }
    const quint8 opcodeBits = p[0] & 0x0F;
    const bool masked = p[1] & 0x80;
    quint64 length = p[1] & 0x7F;
    qsizetype header = 2;
    if (masked) {
        fail(WebSocketCloseCode::protocolError, QStringLiteral("a server frame was masked"));
    }
    const bool control = opcodeBits & 0x08;
    switch (opcodeBits) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x8:
    case 0x9:
    case 0xA:
        break;
    default:
        fail(WebSocketCloseCode::protocolError, QStringLiteral("unknown opcode %1").arg(opcodeBits));
    }
    // This also stops the markers 126 and 127, so a control frame never reaches the extended
    // length below.
    if (control && (!fin || length > 125)) {
        fail(WebSocketCloseCode::protocolError, QStringLiteral("a control frame was fragmented or too long"));
    }
    if (length == 126) {
        if (available < 4) {
            return false;
        }
        length = qFromBigEndian<quint16>(p + 2);
        header = 4;
    } else if (length == 127) {
        if (available < 10) {
            return false;
        }
        length = qFromBigEndian<quint64>(p + 2);
        header = 10;
        if (length >> 63) {
            fail(WebSocketCloseCode::protocolError, QStringLiteral("a frame length had its top bit set"));
        }
    }
    if (!control) {
        if (opcodeBits == 0x0 && !m_inMessage) {
            fail(WebSocketCloseCode::protocolError, QStringLiteral("a continuation frame without a message"));
        }
        if (opcodeBits != 0x0 && m_inMessage) {
            fail(WebSocketCloseCode::protocolError, QStringLiteral("a new message inside a fragmented one"));
        }
        // Checked before the payload is buffered, so a huge announced length costs nothing.
        const quint64 already = opcodeBits == 0x0 ? static_cast<quint64>(m_message.size()) : 0;
        // Subtracting from the limit avoids the overflow that adding `already` to a huge length
        // could cause. The difference does not wrap, because each fragment in m_message passed
        // this same check. With a limit of 1000 and 600 bytes joined, a fragment of 500 fails
        // since 500 > 400.
        if (length > static_cast<quint64>(m_maxMessageBytes) - already) {
            fail(WebSocketCloseCode::messageTooBig,
                 QStringLiteral("a message exceeded %1 bytes").arg(m_maxMessageBytes));
        }
    }
    // The checks above made sure that the header is complete, so the difference is not negative
    // before the cast.
    if (static_cast<quint64>(available - header) < length) {
        return false;
    }
    // Only a view into m_buffer, valid because the buffer is not changed again until this call
    // ends. What outlives the call is copied out of it.
    const QByteArrayView payload(m_buffer.constData() + m_offset + header, static_cast<qsizetype>(length));
    m_offset += header + static_cast<qsizetype>(length);

    if (control) {
        Event event;
        if (opcodeBits == 0x8) {
            event.type = Event::Type::close;
            if (payload.size() == 1) {
                fail(WebSocketCloseCode::protocolError, QStringLiteral("a close frame of one byte"));
            }
            // The first two bytes are the code and the event's payload keeps only the text after
            // them. An empty payload is allowed and gives 1005 with empty text.
            event.closeCode = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.data()) : 1005;
            event.payload = payload.sliced(std::min<qsizetype>(2, payload.size())).toByteArray();
        } else {
            event.type = opcodeBits == 0x9 ? Event::Type::ping : Event::Type::pong;
            event.payload = payload.toByteArray();
        }
        // m_message and m_inMessage are left alone, so a ping between two fragments does not
        // disturb the joining.
        events.push_back(std::move(event));
        return true;
    }
    // The first frame fixes the type of the whole message; continuation frames carry no type and
    // rely on m_messageType.
    if (opcodeBits != 0x0) {
        m_inMessage = true;
        m_messageType = opcodeBits == 0x1 ? Event::Type::text : Event::Type::binary;
        m_message.clear();
    }
    // Also true for a final continuation after empty fragments, where this payload is the whole
    // message.
    if (fin && m_message.isEmpty()) {
        // The common case, one frame per message: no second copy.
        events.push_back(Event{m_messageType, payload.toByteArray(), 0});
    } else {
        m_message.append(payload);
        if (fin) {
            // The exchange hands over the joined bytes and leaves m_message empty, which the
            // isEmpty test above needs for the next message.
            events.push_back(Event{m_messageType, std::exchange(m_message, {}), 0});
        }
    }
    if (fin) {
        m_inMessage = false;
    }
    return true;
}

} // namespace quorvane
