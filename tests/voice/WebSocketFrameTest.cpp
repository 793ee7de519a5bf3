// The client's RFC 6455 codec: what it writes (read back by an independent decoder written
// here), what it reads (server frames built here by hand), and every framing fault it must
// refuse with the close code the RFC names.
#include "voice/WebSocketFrame.h"
#include "voice/WebSocketHandshake.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Type = WebSocketFrameDecoder::Event::Type;

// Checks the client's WebSocket frame encoder, its incremental decoder and the HTTP upgrade that
// precedes them. Byte i of a patterned payload is (i * 31 + 7) mod 256, which repeats only after
// 256 bytes, so lost or swapped pieces show. serverFrame builds the decoder's input and
// readClientFrame undoes the encoder's output, neither of them calling the code under test.
// Decoders append events to a vector the caller owns and refuse further input after a fault, so
// each case gets its own.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + 7) & 0xFF);
    }
    return bytes;
}

// A server frame as a peer would write it: unmasked unless asked, any flags.
QByteArray serverFrame(quint8 firstByte, const QByteArray& payload, bool masked = false, int lengthForm = 0) {
    QByteArray frame;
    // Written as given, so a caller can build illegal headers too. 0x81 is a final text frame,
    // 0x01 the same without FIN, 0x80 a final continuation, and 0xC1 is 0x81 with a reserved bit
    // set.
    frame.append(char(firstByte));
    const quint64 n = quint64(payload.size());
    const char maskBit = masked ? char(0x80) : char(0);
    // With lengthForm 0 the shortest form is taken: 125 fits in the second byte, 126 becomes the
    // marker 126 followed by 00 7E, and 65536 needs the marker 127 and eight bytes.
    if ((n < 126 && lengthForm == 0) || lengthForm == 1) {
        frame.append(char(maskBit | char(n)));
    } else if ((n < 65536 && lengthForm == 0) || lengthForm == 2) {
        frame.append(char(maskBit | 126));
        frame.append(char(n >> 8));
        frame.append(char(n & 0xFF));
    } else {
        frame.append(char(maskBit | 127));
        // Most significant byte first, as the protocol orders it: 65536 goes out as 00 00 00 00 00
        // 01 00 00.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(char((n >> shift) & 0xFF));
        }
    }
    if (masked) {
        frame.append("\x01\x02\x03\x04", 4);
        QByteArray body = payload;
        for (qsizetype i = 0; i < body.size(); ++i) {
            body[i] = char(body[i] ^ "\x01\x02\x03\x04"[i % 4]);
        }
        return frame + body;
    }
    return frame + payload;
}

// Reads one client frame back: FIN, opcode, mask bit, length form, unmasked payload.
struct ClientFrame {
    bool fin;
    quint8 opcode;
    bool masked;
    // Counts the four mask bytes as well once readClientFrame is done, so it is also the offset of
    // the payload.
    int headerBytes;
    QByteArray payload;
};

// Expects exactly one whole frame. Everything after the header is taken as payload and its size
// compared with the announced length, so a cut frame or trailing bytes fail here. A mask is
// assumed to be present; the caller has to check the masked flag.
ClientFrame readClientFrame(const QByteArray& frame) {
    const auto* p = reinterpret_cast<const quint8*>(frame.constData());
    ClientFrame result{bool(p[0] & 0x80), quint8(p[0] & 0x0F), bool(p[1] & 0x80), 2, {}};
    quint64 length = p[1] & 0x7F;
    if (length == 126) {
        length = qFromBigEndian<quint16>(p + 2);
        result.headerBytes = 4;
    } else if (length == 127) {
        length = qFromBigEndian<quint64>(p + 2);
        result.headerBytes = 10;
    }
    // The mask starts where the length ends, so its address is taken before headerBytes grows: for
    // 125 bytes the mask is at offset 2 and the payload at 6.
    const quint8* mask = p + result.headerBytes;
    result.headerBytes += 4;
    result.payload = frame.mid(result.headerBytes);
    EXPECT_EQ(quint64(result.payload.size()), length);
    for (qsizetype i = 0; i < result.payload.size(); ++i) {
        result.payload[i] = char(quint8(result.payload[i]) ^ mask[i % 4]);
    }
    return result;
}

// Collects the events of all feeds in one vector, as if the bytes came from a socket in small
// reads. The last piece may be shorter: 10 bytes in pieces of 7 are fed as 7 and 3. The piece size
// has to be positive or the loop would not advance.
std::vector<WebSocketFrameDecoder::Event> decodeInPieces(WebSocketFrameDecoder& decoder,
                                                         const QByteArray& bytes, qsizetype piece) {
    std::vector<WebSocketFrameDecoder::Event> events;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        decoder.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)), events);
    }
    return events;
}

// Both sides of each change of length form, 125 to 126 and 65535 to 65536, plus an empty payload
// and one shorter than the mask.
const qsizetype boundarySizes[] = {0, 1, 125, 126, 65'535, 65'536};

TEST(WebSocketFrame, ClientFramesAreMaskedWithTheShortestLengthForm) {
    for (const qsizetype size : boundarySizes) {
        SCOPED_TRACE(size);
        const QByteArray payload = patterned(size);
        // The second mask byte is zero, so every fourth byte travels unchanged; that is why the
        // check below compares four bytes together and skips payloads under four.
        const QByteArray frame =
            encodeWebSocketFrame(WebSocketOpcode::text, payload, WebSocketMask{0xA1, 0x00, 0x7F, 0xFF});
        const ClientFrame read = readClientFrame(frame);
        EXPECT_TRUE(read.fin);
        EXPECT_EQ(read.opcode, 0x1);
        EXPECT_TRUE(read.masked);
        // Two fixed bytes, the extended length of 0, 2 or 8 bytes, and four for the mask: 6, 8 or
        // 14.
        EXPECT_EQ(read.headerBytes, size <= 125 ? 6 : size <= 65'535 ? 8 : 14);
        EXPECT_EQ(read.payload, payload);
        if (size >= 4) {
            // Really masked: the wire bytes differ from the payload.
            EXPECT_NE(frame.mid(read.headerBytes, 4), payload.left(4));
        }
    }
}

TEST(WebSocketFrame, MasksComeFromTheSystemRandomSourceAndDiffer) {
    const WebSocketMask first = makeWebSocketMask();
    bool differs = false;
    // Two honest random masks may be equal by chance, so several tries are allowed; a constant
    // mask still fails.
    for (int i = 0; i < 8 && !differs; ++i) {
        differs = makeWebSocketMask() != first;
    }
    EXPECT_TRUE(differs);
}

TEST(WebSocketFrame, DecodesBoundarySizesWholeFragmentedAndInterleavedWithPings) {
    for (const qsizetype size : {qsizetype(125), qsizetype(126), qsizetype(65'535), qsizetype(65'536)}) {
        // One byte and seven bytes split even the headers between feeds, while 1 << 20 exceeds
        // every input here and delivers it in one go.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(1 << 20)}) {
            if (piece == 1 && size > 126) {
                continue; // byte by byte is covered by the small sizes; it is slow for the large
            }
            SCOPED_TRACE(testing::Message() << "size " << size << " fed " << piece << " at a time");
            const QByteArray payload = patterned(size);
            WebSocketFrameDecoder whole(1 << 20);
            auto events = decodeInPieces(whole, serverFrame(0x82, payload), piece);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].type, Type::binary);
            EXPECT_EQ(events[0].payload, payload);

            // Three fragments with a ping between each, and a pong at the end.
            const qsizetype third = size / 3;
            // Only the first fragment names the type, 0x01 for text; 0x00 continues and 0x80 ends
            // the message. Control frames may stand between fragments and must not disturb the
            // collected payload.
            const QByteArray stream = serverFrame(0x01, payload.left(third)) + serverFrame(0x89, "p1") +
                                      serverFrame(0x00, payload.mid(third, third)) + serverFrame(0x89, "p2") +
                                      serverFrame(0x80, payload.mid(2 * third)) + serverFrame(0x8A, "");
            WebSocketFrameDecoder fragmented(1 << 20);
            events = decodeInPieces(fragmented, stream, piece);
            // Six frames give four events. The pings come out as they arrive, ahead of the text,
            // which has to wait for its final fragment.
            ASSERT_EQ(events.size(), 4u);
            EXPECT_EQ(events[0].type, Type::ping);
            EXPECT_EQ(events[0].payload, QByteArray("p1"));
            EXPECT_EQ(events[1].type, Type::ping);
            EXPECT_EQ(events[2].type, Type::text);
            EXPECT_EQ(events[2].payload, payload);
            EXPECT_EQ(events[3].type, Type::pong);
            // A finished message must leave nothing behind that would count towards the next one.
            EXPECT_EQ(fragmented.bufferedBytes(), 0);
        }
    }
}

TEST(WebSocketFrame, ReadsTheCloseCode) {
    WebSocketFrameDecoder decoder;
    std::vector<WebSocketFrameDecoder::Event> events;
    // The code is big-endian, 0x03E9 = 1001, and is cut off the reason. "bye" is a separate
    // literal because its b would otherwise be read as another hex digit of the escape. An empty
    // close carries no code and is reported as 1005.
    decoder.feed(serverFrame(0x88, QByteArray("\x03\xE9") + "bye") + serverFrame(0x88, ""), events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].closeCode, 1001);
    EXPECT_EQ(events[0].payload, QByteArray("bye"));
    EXPECT_EQ(events[1].closeCode, 1005);
}

TEST(WebSocketFrame, RefusesFramingFaultsWithTheRightCloseCode) {
    struct Case {
        const char* name;
        QByteArray bytes;
        quint16 closeCode;
    };
    // All cases meet a cap of 1024. The fragments of 600 and 425 bytes are each below it but make
    // 1025 together, so the sum has to be counted. The last case announces 2^40 bytes and sends
    // none, so the refusal must come from the header alone, before waiting for or reserving the
    // payload. The hand-written headers pass their length of 10 because they contain zero bytes,
    // where a plain C string would end.
    const Case cases[] = {
        {"reserved bit", serverFrame(0xC1, "x"), WebSocketCloseCode::protocolError},
        {"masked server frame", serverFrame(0x81, "x", true), WebSocketCloseCode::protocolError},
        {"unknown opcode", serverFrame(0x83, "x"), WebSocketCloseCode::protocolError},
        {"fragmented ping", serverFrame(0x09, "x"), WebSocketCloseCode::protocolError},
        {"ping over 125 bytes", serverFrame(0x89, patterned(126)), WebSocketCloseCode::protocolError},
        {"continuation without a message", serverFrame(0x80, "x"), WebSocketCloseCode::protocolError},
        {"new message inside a fragmented one", serverFrame(0x01, "a") + serverFrame(0x81, "b"),
         WebSocketCloseCode::protocolError},
        {"close of one byte", serverFrame(0x88, "x"), WebSocketCloseCode::protocolError},
        {"length with the top bit", QByteArray("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x00", 10),
         WebSocketCloseCode::protocolError},
        {"one frame over the cap", serverFrame(0x81, patterned(1025)), WebSocketCloseCode::messageTooBig},
        {"fragments over the cap", serverFrame(0x01, patterned(600)) + serverFrame(0x80, patterned(425)),
         WebSocketCloseCode::messageTooBig},
        {"huge announced length, no payload", QByteArray("\x81\x7F\x00\x00\x01\x00\x00\x00\x00\x00", 10),
         WebSocketCloseCode::messageTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketFrameDecoder decoder(1024);
        std::vector<WebSocketFrameDecoder::Event> events;
        // Caught by hand instead of with EXPECT_THROW, since the close code has to be read from
        // the exception.
        try {
            decoder.feed(c.bytes, events);
            ADD_FAILURE() << "accepted";
        } catch (const WebSocketProtocolError& error) {
            EXPECT_EQ(error.closeCode(), c.closeCode);
        }
        // Dead after a fault: even a good frame is refused.
        EXPECT_THROW(decoder.feed(serverFrame(0x81, "ok"), events), WebSocketProtocolError);
    }
    // Exactly at the cap is fine.
    WebSocketFrameDecoder decoder(1024);
    std::vector<WebSocketFrameDecoder::Event> events;
    // 600 + 424 = 1024, one byte less than the refused pair above: the cap is inclusive and
    // applies to the whole message.
    decoder.feed(serverFrame(0x01, patterned(600)) + serverFrame(0x80, patterned(424)), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.size(), 1024);
}

TEST(WebSocketHandshake, AcceptValueIsTheOneOfTheRfcExample) {
    EXPECT_EQ(webSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    const QByteArray key = makeWebSocketKey();
    // The key is base64 text, so the 16 bytes the protocol asks for are counted after decoding.
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_NE(makeWebSocketKey(), key);
}

TEST(WebSocketHandshake, AcceptsOnlyAProperUpgradeAnswer) {
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The mixed case of "WebSocket" and the list in Connection are deliberate demands: values must
    // match regardless of case, and "Upgrade" must be found among other tokens. There is no line
    // break at the end, which lets cases append a header.
    const QByteArray good =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    struct Case {
        const char* name;
        QByteArray head;
        bool accepted;
    };
    // Each refused case changes one thing in a copy of the good answer. The wrong accept value
    // differs only in bits that base64 decoding drops, so it is refused only if the values are
    // compared as text.
    const Case cases[] = {
        {"proper", good, true},
        {"wrong accept value", QByteArray(good).replace("xOo=", "xOp="), false},
        {"no upgrade header", QByteArray(good).replace("Upgrade: WebSocket\r\n", ""), false},
        {"connection without upgrade", QByteArray(good).replace("keep-alive, Upgrade", "keep-alive"), false},
        {"status 200", QByteArray(good).replace("101 Switching Protocols", "200 OK"), false},
        {"unasked extension", good + "\r\nSec-WebSocket-Extensions: permessage-deflate", false},
        {"unasked subprotocol", good + "\r\nSec-WebSocket-Protocol: chat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto head = parseResponseHead(c.head);
        // Every head here is well formed, the refused ones too; parsing and judging the upgrade
        // are separate steps.
        ASSERT_TRUE(head);
        EXPECT_EQ(acceptsUpgrade(*head, key), c.accepted);
    }
    EXPECT_FALSE(parseResponseHead("SSH-2.0-OpenSSH\r\n"));
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 4x1 Bad\r\n"));
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 401 Unauthorized\r\nno colon here"));
    // A line without a name (a folded continuation, or a blank name) is no header line.
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n :x\r\n"));
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 101 Switching Protocols\r\n\t: websocket\r\n"));
    // An answer other than 101 must still parse, so that its status and error code can be read.
    // Header names are found regardless of case, and spaces around the value are removed.
    const auto refused =
        parseResponseHead("HTTP/1.1 401 Unauthorized\r\nx-quorvane-error-code:  UNAUTHORIZED ");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->header("X-Quorvane-Error-Code"), QByteArray("UNAUTHORIZED"));
}

TEST(WebSocketHandshake, RequestNamesHostPortPathAndQueryAndTheExtraHeaders) {
    // The %26 must stay encoded: decoded, it would split one parameter into two, "de" and "x".
    const QByteArray request =
        makeUpgradeRequest(QUrl("http://127.0.0.1:8787/api/speech-to-text/realtime?input_language=de%26x"),
                           "KEY", {{"Authorization", "Bearer t"}});
    EXPECT_TRUE(request.startsWith("GET /api/speech-to-text/realtime?input_language=de%26x HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("\r\nHost: 127.0.0.1:8787\r\n"));
    EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Key: KEY\r\n"));
    EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer t\r\n"));
    EXPECT_TRUE(request.endsWith("\r\n\r\n"));
    // Without a port in the URL the Host header names none either.
    EXPECT_TRUE(makeUpgradeRequest(QUrl("https://api.example.com/x"), "K", {})
                    .contains("\r\nHost: api.example.com\r\n"));
}

} // namespace
} // namespace quorvane
