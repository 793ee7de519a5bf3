// The realtime speech protocol as the service sees it: the frames we write, the events we read,
// the endpoint URL, and which failures count as worth another connection.
#include "voice/SpeechRealtimeProtocol.h"

#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/URLError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Checks the realtime speech protocol as plain input and output, with no connection opened.
// Outgoing frames are turned back into JSON objects by the helper below, so key order and escaping
// don't affect the comparison. Incoming text goes through the event parser, where an empty result
// means the message is passed over. The remaining tests cover the steps around a connection:
// building the URL, deciding whether the token may go with it, turning a refused upgrade into an
// error, and judging whether to try again. Most tests walk a table of rows and name the row with a
// scoped trace.
QJsonObject parsed(const QByteArray& frame) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    // A non-fatal check, because gtest's fatal assertions need a function that returns void. After
    // a parse error the null document yields an empty object, so the caller continues and its own
    // comparison reports the difference as well.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << frame.toStdString();
    return document.object();
}

TEST(SpeechRealtimeProtocol, AudioFrameCarriesTheChunkInStandardBase64) {
    QByteArray chunk(3200, Qt::Uninitialized);
    // The first three bytes come out as FC 03 0A, which encode to "/AMK", so the slash that tells
    // the standard alphabet from the URL-safe one is there from the first character.
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        chunk[i] = char(i * 7 + 0xFC); // makes "/" and "+" appear in the Base64
    }
    const QByteArray frame = SpeechRealtimeOutboundMessage::audio(chunk);
    const QJsonObject object = parsed(frame);
    EXPECT_EQ(object.size(), 2);
    EXPECT_EQ(object.value("type").toString(), QStringLiteral("audio"));
    const QString base64 = object.value("audio").toString();
    // Base64 writes 4 characters for each started group of 3 bytes: 3200 bytes make 1066 full
    // groups and one of 2 bytes, so 1067 * 4 = 4268 with the padding included.
    EXPECT_EQ(base64.size(), 4268);
    EXPECT_TRUE(base64.contains('/'));
    // With the abort option a character outside the standard alphabet gives an empty result
    // instead of being skipped, so a malformed encoding can't slip through as a match.
    EXPECT_EQ(QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors), chunk);
    // The frame has to be compact JSON; Qt's indented form would put line breaks in it.
    EXPECT_FALSE(frame.contains('\n'));
}

TEST(SpeechRealtimeProtocol, StopFrameCarriesTheActionsWireForm) {
    struct Case {
        const char* name;
        VoiceInputProcessingAction action;
        const char* expected;
    };
    // The context and reserved words are filled in although the expected frame has neither: for
    // this translation just the kind and the target language are sent. The language's flag is
    // dropped too, leaving id, name and code.
    VoiceInputProcessingAction translation;
    translation.kind = VoiceInputProcessingAction::Kind::translate;
    translation.translateLanguage = TranslateLanguage{QStringLiteral("de"), QStringLiteral("🇩🇪"),
                                                      QStringLiteral("Deutsch"), QStringLiteral("de")};
    translation.rewriteContext = VoiceInputRewriteContext{QStringLiteral("before"), std::nullopt};
    translation.reservedWords = QStringList{QStringLiteral("Quorvane")};
    // The kind isn't set here, yet the frame must say "rewrite", so this row also pins the default
    // kind.
    VoiceInputProcessingAction rewrite;
    // The values are positional and appear in the frame as length 3, depth 4, tone 1, emotion 0,
    // emoji 2 and structured 1. The zero is written out rather than left out.
    rewrite.rewriteConfig = RewriteConfig{3, 4, 1, 0, 2, 1};
    rewrite.rewriteContext = VoiceInputRewriteContext{QStringLiteral("a/b"), QStringLiteral("c")};
    const Case cases[] = {
        {"translation without a rewrite configuration", translation,
         R"({"type":"stop","processing_action":{"kind":"translate","target_language":{"id":"de","name":"Deutsch","code":"de"}}})"},
        {"rewrite with context", rewrite,
         R"({"type":"stop","processing_action":{"kind":"rewrite","rewrite_config":{"length":3,"depth":4,"tone":1,"emotion":0,"emoji":2,"structured":1},"context":{"before":"a/b","after":"c"}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray frame = SpeechRealtimeOutboundMessage::stop(c.action);
        // Qt compares objects by their keys and values, so an extra key in the frame fails just as
        // a missing one does.
        EXPECT_EQ(parsed(frame), parsed(c.expected));
        EXPECT_NE(frame, QByteArray("{}"));
    }
    EXPECT_EQ(parsed(SpeechRealtimeOutboundMessage::cancel()), parsed(R"({"type":"cancel"})"));
}

TEST(SpeechRealtimeProtocol, ParsesEventsAndPassesOverEverythingElse) {
    using Event = SpeechRealtimeServerEvent;
    using T = Event::Type;
    struct Case {
        const char* text;
        std::optional<Event> expected;
    };
    // Content text keeps its outer spaces because the pieces are joined later, while error text is
    // trimmed: "  Busy \n" becomes "Busy". Missing or empty content drops the event, but an error
    // with missing or mistyped fields still counts, with an empty message, no retry and no code.
    // Type names are case-sensitive, and text that isn't a JSON object gives no event.
    const Case cases[] = {
        {R"({"type":"ready"})", Event{T::ready}},
        {R"({"type":"done","extra":1})", Event{T::done}},
        {R"({"type":"content","content":"  Hello "})", Event{T::content, QStringLiteral("  Hello ")}},
        {R"({"type":"content","content":""})", std::nullopt},
        {R"({"type":"content"})", std::nullopt},
        {R"({"type":"content","content":5})", std::nullopt},
        {R"({"type":"error","error":"  Busy \n","retryable":true,"code":"UPSTREAM_BUSY"})",
         Event{T::error, QStringLiteral("Busy"), true, QStringLiteral("UPSTREAM_BUSY")}},
        {R"({"type":"error"})", Event{T::error, QString(), false, std::nullopt}},
        {R"({"type":"error","error":7,"retryable":"true","code":3})",
         Event{T::error, QString(), false, std::nullopt}},
        {R"({"type":"Ready"})", std::nullopt},
        {R"({"type":"bye"})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"({"kind":"ready"})", std::nullopt},
        {R"(["ready"])", std::nullopt},
        {"ready", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseServerEvent(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(SpeechRealtimeProtocol, BinaryMessagesReadAsUtf8WithReplacementCharacters) {
    EXPECT_EQ(parseServerEvent(decodeServerMessage(R"({"type":"done"})"))->type,
              SpeechRealtimeServerEvent::Type::done);
    // 0xFF can't occur in UTF-8, and 0xC3 opens a two-byte sequence that "(" doesn't continue, so
    // each becomes one U+FFFD and the "(" survives. The "(" also ends the hex escape in the
    // literal; a "b" right after \xc3 would be read as another hex digit.
    const QString text =
        decodeServerMessage(QByteArray("{\"type\":\"content\",\"content\":\"a\xff\xc3(b\"}"));
    const auto event = parseServerEvent(text);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, QString::fromUtf16(u"a\uFFFD\uFFFD(b"));
}

TEST(SpeechRealtimeProtocol, EndpointKeepsTheBaseAndHasExactlyTheLanguageQuery) {
    struct Case {
        const char* base;
        const char* language;
        const char* expected; // null: no URL
    };
    // A path in the base, such as /v2, stays in front of the endpoint path. Reserved characters in
    // the language must be escaped: a bare "&" would start a second query item and a bare "#" a
    // fragment. An empty base, one without a scheme or host, or one using ftp gives no URL.
    const Case cases[] = {
        {"https://api.example.com", "de",
         "https://api.example.com/api/speech-to-text/realtime?input_language=de"},
        {"http://127.0.0.1:8787", "auto",
         "http://127.0.0.1:8787/api/speech-to-text/realtime?input_language=auto"},
        {"https://example.com/v2", "zh-Hans",
         "https://example.com/v2/api/speech-to-text/realtime?input_language=zh-Hans"},
        {"https://example.com", "x&y=z #",
         "https://example.com/api/speech-to-text/realtime?input_language=x%26y%3Dz%20%23"},
        {"", "de", nullptr},
        {"not a url", "de", nullptr},
        {"ftp://example.com", "de", nullptr},
        {"https://", "de", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const auto url = realtimeEndpointURL(QString::fromUtf8(c.base), QString::fromUtf8(c.language));
        if (!c.expected) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
        // Decoding the query item must return the language exactly as passed in, which shows that
        // the escaping loses nothing.
        EXPECT_EQ(QUrlQuery(*url).queryItemValue(QStringLiteral("input_language"), QUrl::FullyDecoded),
                  QString::fromUtf8(c.language));
    }
}

TEST(SpeechRealtimeProtocol, TokenTravelsOnlyOverTlsOrToLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/x", true}, {"wss://api.example.com/x", true},
        {"http://127.0.0.1:8787/x", true},   {"http://[::1]:8787/x", true},
        {"http://localhost/x", true},        {"http://api.example.com/x", false},
        {"ws://10.0.0.2/x", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(mayCarryToken(QUrl(QString::fromUtf8(url))), allowed);
    }
}

TEST(SpeechRealtimeProtocol, RefusedUpgradeBecomesAServerErrorWithTheCanonicalCode) {
    struct Case {
        int status;
        std::optional<QByteArray> header;
        bool refusal;
        bool retryable;
    };
    // The rows sit around two boundaries: 399 yields no error while 401 does, and 499 is final
    // while 500 may be retried. A redirect yields nothing even when it carries an error code
    // header.
    const Case cases[] = {
        {401, QByteArray("UNAUTHORIZED"), true, false},
        {403, std::nullopt, true, false},
        {499, std::nullopt, true, false},
        {500, std::nullopt, true, true},
        {502, QByteArray("UPSTREAM_TIMEOUT"), true, true},
        {503, std::nullopt, true, true},
        {399, std::nullopt, false, false},
        {302, QByteArray("X"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpResponseHead head;
        head.status = c.status;
        // Rows without a header leave it out altogether, so their code has to follow from the
        // status alone.
        if (c.header) {
            head.headers.append({"x-quorvane-error-code", *c.header});
        }
        const auto error = refusedUpgradeError(head);
        // Fatal, so that a row whose outcome is wrong doesn't reach the dereferences below.
        ASSERT_EQ(error.has_value(), c.refusal);
        if (!error) {
            continue;
        }
        EXPECT_EQ(error->kind(), SpeechRealtimeClientError::Kind::server);
        EXPECT_TRUE(error->message().isEmpty());
        EXPECT_EQ(error->isRetryable(), c.retryable);
        // The expected code is computed through the backend error's own mapping instead of being
        // spelled out, which ties the two paths together: a change to that mapping must show up in
        // both.
        const auto backend = BackendAPIError::fromStatus(
            c.status, QString(), c.header ? std::optional(QString::fromUtf8(*c.header)) : std::nullopt);
        EXPECT_EQ(error->code(), errorContractCode(backend));
    }
}

TEST(SpeechRealtimeProtocol, OnlyPassingConditionsAreWorthAnotherConnection) {
    // The errors are passed as exception pointers, so the check has to recover the concrete type
    // itself. A server error follows its own retry flag, whereas network errors are split by kind:
    // timeouts, lost or refused connections and failed lookups may pass, but a failed TLS
    // handshake, a cancellation or a protocol failure won't.
    const std::pair<std::exception_ptr, bool> cases[] = {
        {std::make_exception_ptr(SpeechRealtimeClientError::server({}, true, std::nullopt)), true},
        {std::make_exception_ptr(SpeechRealtimeClientError::server({}, false, QStringLiteral("X"))), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::invalidURL()), false},
        {std::make_exception_ptr(URLError(QNetworkReply::TimeoutError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::RemoteHostClosedError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::ConnectionRefusedError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::HostNotFoundError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::TemporaryNetworkFailureError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::SslHandshakeFailedError)), false},
        {std::make_exception_ptr(URLError(QNetworkReply::OperationCanceledError)), false},
        {std::make_exception_ptr(URLError(QNetworkReply::ProtocolFailure)), false},
    };
    // An exception pointer has no readable form, so the trace shows the row's position counted
    // from 0; a failure at 9, for example, is the TLS handshake row.
    int index = 0;
    for (const auto& [error, retryable] : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(isRetryableConnectError(error), retryable);
    }
}

} // namespace
} // namespace quorvane
