/*
 * These tests check the sway IPC layer from the bytes up. The framing test encodes requests and
 * feeds a decoder chunks cut in different places; the client tests then talk to a fake peer over a
 * socket. They fix the order the client keeps: a blocking request returns its own reply, while
 * events and earlier replies wait until they are dispatched. They also fix how a lost connection
 * ends pending and later requests.
 */
#include "FakeSwayPeer.h"

#include "platform/sway/SwayIpcClient.h"

#include "support/TestSupport.h"

#include <bit>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using SwayIpc::Event;
using SwayIpc::Request;
using test::eventFrame;
using test::FakeSwayPeer;
using test::frame;
using test::versionReply;

// Answers the version, echoes run_command's payload as its reply and sends a window event
// before every tree.
QByteArrayList answering(std::uint32_t type, const QByteArray& payload) {
    switch (static_cast<Request>(type)) {
    case Request::getVersion:
        return {frame(type, versionReply)};
    case Request::runCommand:
        // The payload is pasted into the JSON unescaped, so a test may only send text without
        // quotes or backslashes.
        return {frame(type, "[{\"success\":true,\"echo\":\"" + payload + "\"}]")};
    case Request::subscribe:
        return {frame(type, R"({"success":true})")};
    case Request::getTree:
        return {eventFrame(Event::window, R"({"change":"focus"})"), frame(type, R"({"id":1})")};
    default:
        return {};
    }
}

TEST(SwayIpcFraming, MessagesAreMagicLengthTypeAndPayload) {
    // The header's numbers are in the byte order of the host, so the literal bytes below hold only
    // on a little-endian machine.
    if constexpr (std::endian::native == std::endian::little) {
        // The size is given because the zero bytes would otherwise end the string: 6 for the
        // magic, 4 for the length, 4 for the type and 4 for "exit" make 18. The literal is split
        // before "exit" because its "e" would be read as part of the hex escape.
        EXPECT_EQ(SwayIpc::encode(Request::runCommand, "exit"),
                  QByteArray("i3-ipc\x04\x00\x00\x00\x00\x00\x00\x00"
                             "exit",
                             18));
        EXPECT_EQ(SwayIpc::encode(Request::getTree, {}),
                  QByteArray("i3-ipc\x00\x00\x00\x00\x04\x00\x00\x00", 14));
    }
    struct Case {
        const char* name;
        QByteArrayList chunks;
        std::vector<SwayIpc::Message> messages;
        bool broken;
    };
    const QByteArray tree = frame(4, R"({"id":1})");
    const QByteArray binding = eventFrame(Event::binding, R"({"change":"run"})");
    QByteArrayList byteByByte;
    for (const char byte : tree) {
        byteByByte.append(QByteArray(1, byte));
    }
    // The cut at 16 bytes leaves the 14-byte header and 2 bytes of payload, which is an unfinished
    // message and not an error. The last row overwrites the length at offset 6 with 0x7fffffff,
    // which must be refused from the header alone instead of waiting for that much data.
    const Case cases[] = {
        {"one whole reply", {tree}, {{4, R"({"id":1})"}}, false},
        {"split at every byte", byteByByte, {{4, R"({"id":1})"}}, false},
        {"an event and a reply in one read",
         {binding + tree},
         {{SwayIpc::eventBit | 5u, R"({"change":"run"})"}, {4, R"({"id":1})"}},
         false},
        {"a header without its payload yet", {tree.left(16)}, {}, false},
        {"a wrong magic", {QByteArray("i3-ipX") + tree.mid(6)}, {}, true},
        {"a length past the cap", {frame(4, {}).replace(6, 4, QByteArray("\xff\xff\xff\x7f", 4))}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwayIpc::FrameDecoder decoder;
        std::vector<SwayIpc::Message> seen;
        for (const QByteArray& chunk : c.chunks) {
            decoder.append(chunk);
            // One chunk can complete two messages or none, so the decoder is drained after each.
            while (auto message = decoder.next()) {
                seen.push_back(*message);
            }
        }
        EXPECT_EQ(seen, c.messages);
        EXPECT_EQ(decoder.isBroken(), c.broken);
    }
}

TEST(SwayIpcClient, OnlyAPeerThatAnswersTheVersionCountsAsSway) {
    FakeSwayPeer sway(answering);
    const auto client = SwayIpcClient::open(sway.path());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->version().value(QStringLiteral("minor")).toInt(), 7);

    // This peer replies with the right type but with an array where the version object belongs, so
    // a well-formed frame alone is not enough.
    FakeSwayPeer stranger(
        [](std::uint32_t type, const QByteArray&) { return QByteArrayList{frame(type, "[]")}; });
    EXPECT_FALSE(SwayIpcClient::open(stranger.path()));
    EXPECT_FALSE(SwayIpcClient::open(QString()));
    EXPECT_FALSE(SwayIpcClient::open(QDir::temp().filePath(QStringLiteral("no-such-sway.sock"))));
}

TEST(SwayIpcClient, RepliesComeInOrderAndEventsOnlyAfterTheCallersRequest) {
    FakeSwayPeer sway(answering);
    const auto client = SwayIpcClient::open(sway.path());
    ASSERT_TRUE(client);
    std::vector<std::pair<Event, QJsonObject>> events;
    QObject::connect(client.get(), &SwayIpcClient::eventReceived,
                     [&](Event type, const QJsonObject& payload) { events.emplace_back(type, payload); });
    ASSERT_TRUE(client->subscribe({Event::window}));

    std::optional<QJsonDocument> early;
    client->send(Request::runCommand, "first", [&](std::optional<QJsonDocument> reply) { early = reply; });
    // The peer answers in order, so the reply to "first" and the window event both arrive ahead of
    // the tree. The request has to read past them and keep them for later.
    const auto tree = client->request(Request::getTree);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->object().value(QStringLiteral("id")).toInt(), 1);
    // Nothing was called back from inside the wait.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(early);

    // A caller that wants them now takes them without a turn of the loop; with nothing to read
    // the connection stays as it was.
    client->dispatchPending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, Event::window);
    EXPECT_EQ(events[0].second.value(QStringLiteral("change")).toString(), QStringLiteral("focus"));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->array().at(0).toObject().value(QStringLiteral("echo")).toString(),
              QStringLiteral("first"));

    client->dispatchPending();
    test::spin();
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(events.size(), 1u);

    const auto commands = client->runCommand(QStringLiteral("second"));
    ASSERT_TRUE(commands);
    EXPECT_EQ(commands->at(0).toObject().value(QStringLiteral("echo")).toString(), QStringLiteral("second"));
}

TEST(SwayIpcClient, ALostPeerIsReportedOnceAndLaterRequestsFailAtOnce) {
    struct Case {
        const char* name;
        bool hangUp;
    };
    // sway quits; or it never answers within the bound, so a late reply cannot be mistaken for
    // the next request's.
    for (const Case c : {Case{"the peer hangs up", true}, Case{"the peer does not answer", false}}) {
        SCOPED_TRACE(c.name);
        FakeSwayPeer sway([](std::uint32_t type, const QByteArray& payload) {
            // A tree request gets no answer, which leaves the callback below pending until the
            // connection is lost.
            return static_cast<Request>(type) == Request::getTree ? QByteArrayList{}
                                                                  : answering(type, payload);
        });
        const auto client = SwayIpcClient::open(sway.path());
        ASSERT_TRUE(client);
        int lost = 0;
        QObject::connect(client.get(), &SwayIpcClient::connectionLost, [&] { ++lost; });
        // It starts out holding a document, so it can only end up empty if the callback really ran
        // and was given no reply.
        std::optional<QJsonDocument> orphan = QJsonDocument();
        client->send(Request::getTree, {}, [&](std::optional<QJsonDocument> reply) { orphan = reply; });
        if (c.hangUp) {
            sway.hangUp();
            ASSERT_TRUE(test::waitUntil([&] { return lost == 1; }));
        } else {
            // Running out of time closes the connection, which also fails the request sent before
            // this one.
            EXPECT_FALSE(client->request(Request::getTree, {}, 100ms));
        }
        test::spin();
        EXPECT_EQ(lost, 1);
        EXPECT_FALSE(orphan); // the callback learnt it had no reply
        EXPECT_FALSE(client->isConnected());
        // The peer would answer a version request, so a failure here shows that the client does
        // not use the lost connection again. The count below must stay at 1 after it.
        EXPECT_FALSE(client->request(Request::getVersion));
        test::spin();
        EXPECT_EQ(lost, 1);
    }
}

} // namespace
} // namespace quorvane
