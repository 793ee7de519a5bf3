// The data-control clipboard against a real compositor (sway or KWin, headless), with wl-copy
// and wl-paste as the other clients, and a raw data-control owner of our own for the owners no
// tool makes (one that hangs, one that offers nothing).
#include "WaylandTestSession.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/UniqueFd.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const QString plain = QStringLiteral("text/plain");

} // namespace

// GoogleTest finds this by argument-dependent lookup in the namespace of the type, which does not
// reach into the unnamed namespace, hence the gap between the two. Only the first 40 bytes are
// printed, as some contents here run to 200 KiB.
void PrintTo(const PasteboardRepresentation& representation, std::ostream* out) {
    *out << representation.type.toStdString() << ": " << representation.data.size() << " bytes "
         << representation.data.left(40).toStdString();
}

namespace {

// A clipboard tool run beside the test while the event loop turns (our own contents are
// served from it, so waiting without it would wait for ourselves).
struct ToolResult {
    // Stays at -1 when the tool did not start, so a check for exit code 0 fails then.
    int exitCode = -1;
    QByteArray output;
};

// Feeds the input, closes the channel and polls the process state for up to ten seconds. A tool
// that does not start or does not end is recorded as a failure, but the caller still gets a result
// and goes on.
ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    // The tool sees the end of its input only through this; one that reads standard input to the
    // end would otherwise wait on.
    process.closeWriteChannel();
    const bool finished =
        test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, seconds(10));
    EXPECT_TRUE(finished) << program.toStdString() << " " << arguments.join(' ').toStdString();
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Without --no-newline wl-paste may add a line break of its own, and the byte comparisons in the
// tests would fail.
ToolResult wlPaste(const QString& type, bool primary = false) {
    QStringList arguments{QStringLiteral("--no-newline"), QStringLiteral("--type"), type};
    if (primary) {
        arguments << QStringLiteral("--primary");
    }
    return runTool(QStringLiteral("wl-paste"), arguments);
}

// Sorted, so that callers compare which types are offered and not the order in which the
// compositor or the tool lists them. The list they compare with must be sorted too.
QStringList offeredTypes() {
    const ToolResult listed = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    QStringList types = QString::fromUtf8(listed.output).split('\n', Qt::SkipEmptyParts);
    types.sort();
    return types;
}

// wl-copy owning a selection until something replaces it (it ends then).
class WlCopy {
public:
    // Returns before wl-copy owns the selection, so a test has to wait for the change count before
    // relying on it. With --foreground the process started here is the one that serves the data;
    // otherwise wl-copy would fork, and killing this process would leave the owner behind.
    explicit WlCopy(const QByteArray& data, QStringList arguments = {}) {
        // The type named: wl-copy's own guess from the contents goes wrong under KDE.
        m_process.start(QStringLiteral("wl-copy"),
                        arguments << QStringLiteral("--foreground") << QStringLiteral("--type") << plain);
        m_process.write(data);
        m_process.closeWriteChannel();
    }
    // Ends the ownership if it still lasts, so that no wl-copy is left over for the next test.
    // After a replacement the process may already be gone, and the kill then does nothing.
    ~WlCopy() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
};

// Another data-control client on a connection of its own, owning a selection with a source
// that answers as told: never (it keeps the pipes open and writes nothing), with nothing, or
// with `payload`.
class RawOwner {
public:
    // With `nothing` the pipe is closed at once, so the reader sees an end without data; with
    // `never` it sees no end at all.
    enum class Answer { never, nothing, payload };

    explicit RawOwner(Answer answer, QByteArray payload = {})
        : m_answer(answer), m_payload(std::move(payload)) {
        m_connection = WaylandConnection::open();
        if (m_connection) {
            // Version 2 of the protocol is the first that can set the primary selection, which
            // own() offers as a choice.
            m_manager =
                m_connection->bind<zwlr_data_control_manager_v1>(&zwlr_data_control_manager_v1_interface, 2);
            m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
        }
    }
    // The held pipes go first, which lets waiting readers finish. The protocol objects follow,
    // before the connection they belong to: m_connection is a member and is destroyed only after
    // this body has run.
    ~RawOwner() {
        m_pipes.clear();
        for (auto* source : m_sources) {
            zwlr_data_control_source_v1_destroy(source);
        }
        if (m_device) {
            zwlr_data_control_device_v1_destroy(m_device);
        }
        if (m_manager) {
            zwlr_data_control_manager_v1_destroy(m_manager);
        }
    }

    WaylandConnection& connection() { return *m_connection; }
    // Counts the transfers asked of the sources, one for each type a reader requests. Tests use it
    // to know that a read has reached this owner.
    int requests() const { return m_requests; }

    // Creates a new source for each call. The types have to be offered before the source is set as
    // a selection, as the protocol forbids adding any afterwards.
    void own(const std::vector<QString>& types,
             PasteboardSelection selection = PasteboardSelection::clipboard) {
        // Static because libwayland keeps the pointer and not a copy, so the table must outlive
        // every source. The entries stand in the order of the protocol's events: send, then
        // cancelled.
        static const zwlr_data_control_source_v1_listener listener = {
            [](void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
                auto* self = static_cast<RawOwner*>(data);
                ++self->m_requests;
                // Takes ownership of the descriptor, so it closes when the handler returns unless
                // it is moved into m_pipes. That close is the whole answer for `nothing` and marks
                // the end of the data for `payload`.
                UniqueFd pipe(fd);
                if (self->m_answer == Answer::never) {
                    self->m_pipes.push_back(std::move(pipe));
                } else if (self->m_answer == Answer::payload) {
                    // Small enough for the pipe's buffer: the write does not wait for the reader.
                    EXPECT_EQ(::write(pipe.get(), self->m_payload.constData(), self->m_payload.size()),
                              self->m_payload.size());
                }
            },
            [](void* data, zwlr_data_control_source_v1*) {
                // Replaced: a well-behaved owner lets its readers go.
                static_cast<RawOwner*>(data)->m_pipes.clear();
            },
        };
        auto* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const QString& type : types) {
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        }
        // Kept until the destructor, even when replaced, because reuseLastSource() needs the last
        // one.
        m_sources.push_back(source);
        set(source, selection);
    }
    // Sets the last source again, which the protocol forbids: the compositor ends the connection.
    void reuseLastSource() { set(m_sources.back(), PasteboardSelection::clipboard); }

private:
    void set(zwlr_data_control_source_v1* source, PasteboardSelection selection) {
        if (selection == PasteboardSelection::primary) {
            zwlr_data_control_device_v1_set_primary_selection(m_device, source);
        } else {
            zwlr_data_control_device_v1_set_selection(m_device, source);
        }
        // Waits for the compositor to have handled the request, so the selection is set when own()
        // returns. The result is not checked, since reuseLastSource() provokes the end of the
        // connection here.
        m_connection->roundTrip(seconds(2));
    }

    Answer m_answer;
    QByteArray m_payload;
    std::unique_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::vector<zwlr_data_control_source_v1*> m_sources;
    // Write ends held open for `never`. As long as one is in here, its reader gets neither data
    // nor an end.
    std::vector<UniqueFd> m_pipes;
    int m_requests = 0;
};

// Gives each test a connection and a pasteboard on it, and skips the test where the compositor
// lacks the protocol. A skip in SetUp keeps the test body from running, so the bodies can use both
// members without checking them.
class DataControlPasteboardWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_connection = WaylandConnection::open();
        if (test::wayland::sessionCompositor() == test::wayland::Compositor::gnome) {
            // mutter has none: the data-control pasteboard must not be chosen there.
            EXPECT_TRUE(m_connection && !DataControlPasteboard::isOffered(*m_connection));
            GTEST_SKIP() << "mutter offers no data-control";
        }
        if (!m_connection || !DataControlPasteboard::isOffered(*m_connection)) {
            GTEST_SKIP() << "needs a Wayland session whose compositor offers data-control "
                            "(scripts/with-wayland-services)";
        }
        m_pasteboard = makePasteboard({});
    }

    // Lets a test have a second pasteboard on the same connection, with times of its own.
    std::unique_ptr<DataControlPasteboard> makePasteboard(DataControlPasteboard::Options options) {
        auto pasteboard = DataControlPasteboard::create(*m_connection, options);
        EXPECT_TRUE(pasteboard);
        return pasteboard;
    }

    // Waits until our device has seen `count` clipboard changes.
    bool changesReach(DataControlPasteboard& pasteboard, std::int64_t count) {
        // Uses at least and not exactly, so a change that arrives on top does not turn into a
        // timeout. Tests that need the exact number compare it afterwards.
        return test::waitUntil([&] { return pasteboard.changeCount() >= count; });
    }

    // Declared before the pasteboard that is created from it, so it is destroyed after it.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<DataControlPasteboard> m_pasteboard;
};

// Goes through the whole cycle twice: another client owns the contents, they are read into a
// snapshot, overwritten, restored from the snapshot, and pasted by wl-paste. Both the snapshot and
// the paste are compared with the original bytes, so a loss on either way shows.
TEST_F(DataControlPasteboardWaylandTest, ASnapshotOfFiveTypesComesBackByteExact) {
    // Larger than a pipe's buffer, with bytes no text conversion keeps.
    QByteArray text;
    while (text.size() < 200 * 1024) {
        // The literal is split before the c and the d because both are hex digits and would be
        // read as part of the escape in front of them.
        text += "line\r\n\xc3\xbcn\xc3\xaf"
                "c\xc3\xb8"
                "d\xc3\xa9\ttab \xe2\x80\xae"
                " end ";
    }
    // wl-copy offers its text under five names; our own client offers five types with bytes of
    // their own (the kinds a word processor copies).
    const std::vector<PasteboardRepresentation> ownTypes = {
        {QStringLiteral("text/html"), "<meta charset='utf-8'><b>bold</b> \xc3\xa9"},
        {QStringLiteral("text/markdown"), "**bold** \xc3\xa9\n"},
        {QStringLiteral("application/vnd.oasis.opendocument.text"), QByteArray("PK\x03\x04\x00\x00odt", 9)},
        {plain, "bold \xc3\xa9"},
        {QStringLiteral("text/plain;charset=utf-8"), "bold \xc3\xa9 (utf-8)"},
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<WlCopy>()> own;
        std::vector<PasteboardRepresentation> expected;
    };
    // The second case leaves `own` empty, and the loop takes that as the sign to write through the
    // other pasteboard.
    Case cases[2];
    cases[0].name = "wl-copy";
    cases[0].own = [&] { return std::make_unique<WlCopy>(text); };
    for (const char* type : {"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"}) {
        cases[0].expected.push_back({QString::fromLatin1(type), text});
    }
    cases[1].name = "another data-control client";
    cases[1].expected = ownTypes;

    auto otherConnection = WaylandConnection::open();
    ASSERT_TRUE(otherConnection);
    auto other = DataControlPasteboard::create(*otherConnection);
    ASSERT_TRUE(other);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken relative to its value now, as earlier owners may already have been
        // counted. The new owner makes it before + 1 and the overwriting before + 2.
        const std::int64_t before = m_pasteboard->changeCount();
        std::unique_ptr<WlCopy> owner;
        if (c.own) {
            owner = c.own();
        } else {
            ASSERT_TRUE(other->writeItems({PasteboardItem{c.expected}}));
        }
        ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));

        auto reading = m_pasteboard->readItems({});
        const std::vector<PasteboardItem> snapshot = test::run(std::move(reading));
        ASSERT_EQ(snapshot.size(), 1u);
        std::vector<PasteboardRepresentation> sorted = snapshot.front().representations;
        std::vector<PasteboardRepresentation> expected = c.expected;
        // The order of the representations is not part of what is checked, so both sides are
        // sorted by type.
        const auto byType = [](const auto& a, const auto& b) { return a.type < b.type; };
        std::sort(sorted.begin(), sorted.end(), byType);
        std::sort(expected.begin(), expected.end(), byType);
        EXPECT_EQ(sorted, expected);

        WlCopy overwritten("overwritten");
        // The overwriting has to be complete before the restore. A wl-copy that took the clipboard
        // late would replace the restored contents, and the pastes below would read the wrong
        // data.
        ASSERT_TRUE(changesReach(*m_pasteboard, before + 2));
        ASSERT_TRUE(m_pasteboard->restoreItems(snapshot, PasteboardStaleRequests{std::nullopt, seconds(10)}));

        // Built from the list sorted above, so it has the same order as the sorted result of
        // offeredTypes().
        QStringList expectedTypes;
        for (const auto& representation : expected) {
            expectedTypes << representation.type;
        }
        EXPECT_EQ(offeredTypes(), expectedTypes);
        for (const auto& representation : expected) {
            SCOPED_TRACE(representation.type.toStdString());
            const ToolResult pasted = wlPaste(representation.type);
            EXPECT_EQ(pasted.exitCode, 0);
            EXPECT_EQ(pasted.output, representation.data);
        }
    }
}

// Each limit is tried at the exact value and one past it. The three representations hold 71680 +
// 1000 + 10 = 72690 bytes: a limit of 3 and 72690 lets them through, while 2 representations or
// 72689 bytes must fail.
TEST_F(DataControlPasteboardWaylandTest, TheReadLimitsHoldAtTheirBoundaries) {
    const std::vector<PasteboardRepresentation> representations = {
        {plain, QByteArray(70 * 1024, 'p')},
        {QStringLiteral("text/html"), QByteArray(1000, 'h')},
        {QStringLiteral("application/x-custom"), QByteArray(10, '\0')},
    };
    const std::int64_t total = 70 * 1024 + 1000 + 10;
    auto otherConnection = WaylandConnection::open();
    ASSERT_TRUE(otherConnection);
    auto other = DataControlPasteboard::create(*otherConnection);
    ASSERT_TRUE(other);
    struct Case {
        const char* name;
        PasteboardReadLimits limits;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the limits", {3, total}, true},
        {"one representation too many", {2, total}, false},
        {"one byte too many", {3, total - 1}, false},
    };
    // From another client, and from our own contents (answered from memory).
    for (DataControlPasteboard* writer : {other.get(), m_pasteboard.get()}) {
        // Taken anew for each writer, because the write of the first has already raised the count.
        const std::int64_t before = m_pasteboard->changeCount();
        ASSERT_TRUE(writer->writeItems({PasteboardItem{representations}}));
        ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (writer == other.get() ? " (another client)" : " (ours)"));
            auto reading = m_pasteboard->readItems(c.limits);
            try {
                // Both ways out are checked against `fits`: a read that returns must have been
                // expected to fit and be complete, and one that throws must not have been and must
                // name the limit.
                const std::vector<PasteboardItem> items = test::run(std::move(reading));
                EXPECT_TRUE(c.fits);
                EXPECT_EQ(items, std::vector<PasteboardItem>{PasteboardItem{representations}});
            } catch (const PasteboardError& error) {
                EXPECT_FALSE(c.fits);
                EXPECT_EQ(error.kind(), PasteboardError::Kind::limitExceeded);
            }
        }
    }
}

// Both selections hold different text at the same time, so a read that mixed them up would return
// the wrong one.
TEST_F(DataControlPasteboardWaylandTest, ThePrimarySelectionIsReadApartFromTheClipboard) {
    const std::int64_t before = m_pasteboard->changeCount();
    WlCopy clipboard("the clipboard");
    ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));
    // wl-copy --primary cannot be used here: KWin announces no primary selection until some
    // client has set one, and wl-copy takes that for a compositor without it.
    RawOwner primary(RawOwner::Answer::payload, "the primary \xc3\xa9");
    primary.own({plain, QStringLiteral("text/plain;charset=utf-8")}, PasteboardSelection::primary);
    // The change count does not follow the primary selection, so there is nothing to wait for; a
    // short turn of the event loop lets the new offer arrive.
    test::spin(milliseconds(50));

    auto primaryText = m_pasteboard->readString(PasteboardSelection::primary);
    EXPECT_EQ(test::run(std::move(primaryText)), QStringLiteral("the primary é"));
    auto clipboardText = m_pasteboard->readString(PasteboardSelection::clipboard);
    EXPECT_EQ(test::run(std::move(clipboardText)), QStringLiteral("the clipboard"));
    // A change of the primary selection is no change of the clipboard.
    EXPECT_EQ(m_pasteboard->changeCount(), before + 1);
    // The protocol does not tell which process owns a selection, so the answer is none, and
    // identifiesOwners() lets a caller know that in advance.
    EXPECT_EQ(m_pasteboard->ownerProcessIdentifier(PasteboardSelection::primary), std::nullopt);
    EXPECT_FALSE(m_pasteboard->identifiesOwners());
}

// The string is offered under several text types and the callback runs when one of them is asked
// for. The test reads the markers first, then three text types, then lets another client take
// over, and follows the number of recorded requests: 0, then 3, then still 3.
TEST_F(DataControlPasteboardWaylandTest, ALazyStringIsServedToAReaderAndTheCallbackSeesTheRequest) {
    const std::vector<PasteboardRepresentation> markers = {
        {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()},
        {QStringLiteral("org.nspasteboard.AutoGeneratedType"), QByteArray()},
        {passwordManagerHintType(), QByteArrayLiteral("secret")},
    };
    std::vector<PasteboardDataRequest> requests;
    ASSERT_TRUE(m_pasteboard->writeLazyString(QStringLiteral("lazy é"), markers,
                                              [&](const PasteboardDataRequest& request) {
                                                  // Before the data goes out: nobody has it yet.
                                                  requests.push_back(request);
                                              }));
    // The markers are plain data, no request of the string.
    for (const auto& marker : markers) {
        // The first two markers carry no data, so an empty paste is the right result for them.
        SCOPED_TRACE(marker.type.toStdString());
        EXPECT_EQ(wlPaste(marker.type).output, marker.data);
    }
    EXPECT_TRUE(requests.empty());

    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(wlPaste(QString::fromLatin1(type)).output, "lazy \xc3\xa9");
        // back() on an empty vector is undefined, so a missing request has to end the test here.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().type, QString::fromLatin1(type));
        // data-control names no requestor.
        EXPECT_EQ(requests.back().requestorProcessIdentifier, std::nullopt);
    }
    // One request for each paste: more would mean that a single read called the callback twice.
    EXPECT_EQ(requests.size(), 3u);

    // Replaced by another client: no more requests reach the callback.
    const std::int64_t before = m_pasteboard->changeCount();
    WlCopy other("other");
    ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));
    EXPECT_EQ(wlPaste(plain).output, "other");
    EXPECT_EQ(requests.size(), 3u);
}

// The owner takes the pipe and stays silent, so only the time limit can end the reads. A timer
// counts the turns of the event loop meanwhile, to tell a wait that keeps it running from one that
// blocks the main thread.
TEST_F(DataControlPasteboardWaylandTest, AHungOwnerTimesOutWithoutFreezingTheProgram) {
    RawOwner hung(RawOwner::Answer::never);
    const std::int64_t before = m_pasteboard->changeCount();
    hung.own({plain, QStringLiteral("text/html")});
    ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));

    // Created while the hung owner already has the clipboard, with limits of 300 ms and 2 s that
    // keep the waiting short.
    auto pasteboard = makePasteboard({milliseconds(300), seconds(2)});
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // An interval of zero fires whenever the event loop has nothing else to do, so the count stays
    // near zero if the loop stands still.
    ticker.start(0);
    // Takes either kind of task, as the two reads return different types. A read that completes
    // gives an empty optional, which does not equal timedOut and so fails the check.
    const auto kind = [](auto task) {
        try {
            test::run(std::move(task));
        } catch (const PasteboardError& error) {
            return std::optional<PasteboardError::Kind>(error.kind());
        }
        return std::optional<PasteboardError::Kind>();
    };
    EXPECT_EQ(kind(pasteboard->readItems({})), PasteboardError::Kind::timedOut);
    EXPECT_EQ(kind(pasteboard->readString(PasteboardSelection::clipboard)), PasteboardError::Kind::timedOut);
    // At least one request for each of the two reads shows that they timed out on the owner and
    // did not fail before asking it. It is no exact number, because a read may ask for more than
    // one type.
    EXPECT_GE(hung.requests(), 2);
    // The main thread went on turning while the owner did not answer.
    EXPECT_GT(turns, 10);
}

// The owner changes in the middle of a read. The read has to drop what it asked of the first owner
// and return the contents of the second, without an error and without a mix of both.
TEST_F(DataControlPasteboardWaylandTest, AnOfferReplacedWhileItIsReadIsReadFromItsSuccessor) {
    RawOwner hung(RawOwner::Answer::never);
    const std::int64_t before = m_pasteboard->changeCount();
    hung.own({plain});
    ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));

    auto reading = m_pasteboard->readItems({});
    // Lives outside the lambda so that wl-copy keeps serving until the test ends; destroyed with
    // the lambda, it would be killed before the read could reach it.
    std::unique_ptr<WlCopy> successor;
    // Once the hung owner holds our pipe, another client takes the clipboard.
    QTimer::singleShot(0, [&] {
        // Without this wait wl-copy might take over before the read has asked the hung owner, and
        // the replacement during a read would not be tested. It runs inside the event loop that
        // test::run turns below.
        test::waitUntil([&] { return hung.requests() > 0; });
        successor = std::make_unique<WlCopy>("successor");
    });
    const std::vector<PasteboardItem> snapshot = test::run(std::move(reading));
    ASSERT_EQ(snapshot.size(), 1u);
    const auto& representations = snapshot.front().representations;
    ASSERT_FALSE(representations.empty());
    for (const auto& representation : representations) {
        // Checked for each type, as a single one left over from the hung owner would make the
        // snapshot inconsistent.
        EXPECT_EQ(representation.data, "successor") << representation.type.toStdString();
    }
}

// Tells two states apart: an owner that offers no type reads as one item without representations,
// a clipboard without owner as no item at all. The first is read here, and restoring it leads to
// the second.
TEST_F(DataControlPasteboardWaylandTest, AnOfferOfNoTypeIsAnEmptyItem) {
    RawOwner empty(RawOwner::Answer::nothing);
    const std::int64_t before = m_pasteboard->changeCount();
    empty.own({});
    ASSERT_TRUE(changesReach(*m_pasteboard, before + 1));
    auto reading = m_pasteboard->readItems({});
    const std::vector<PasteboardItem> snapshot = test::run(std::move(reading));
    EXPECT_EQ(snapshot, std::vector<PasteboardItem>{PasteboardItem{}});
    auto text = m_pasteboard->readString(PasteboardSelection::clipboard);
    // With no text type there is nothing to ask the owner for, and the result is nullopt and not
    // an empty string.
    EXPECT_EQ(test::run(std::move(text)), std::nullopt);

    // Put back, it leaves the clipboard without owner (seen by another client).
    ASSERT_TRUE(m_pasteboard->restoreItems(snapshot, {}));
    test::spin(milliseconds(50));
    // A connection of its own is told the present selection by the compositor, so the read below
    // does not depend on what m_pasteboard remembers of its own restore.
    auto otherConnection = WaylandConnection::open();
    ASSERT_TRUE(otherConnection);
    auto other = DataControlPasteboard::create(*otherConnection);
    ASSERT_TRUE(other);
    auto otherReading = other->readItems({});
    EXPECT_EQ(test::run(std::move(otherReading)), std::vector<PasteboardItem>{});
}

// Takes the count through five changes: two other clients, our own write, another client again,
// and a clear. Each must add exactly one, from start + 1 to start + 5.
TEST_F(DataControlPasteboardWaylandTest, TheChangeCountFollowsEveryOwner) {
    const std::int64_t start = m_pasteboard->changeCount();
    WlCopy first("first");
    ASSERT_TRUE(changesReach(*m_pasteboard, start + 1));
    WlCopy second("second");
    ASSERT_TRUE(changesReach(*m_pasteboard, start + 2));

    // Our own write is counted when it returns, and its echo from the compositor is not again.
    ASSERT_TRUE(m_pasteboard->writeItems({PasteboardItem{{{plain, "ours"}}}}));
    EXPECT_EQ(m_pasteboard->changeCount(), start + 3);
    EXPECT_EQ(wlPaste(plain).output, "ours");
    // The paste in between turned the event loop, which gave the compositor's echo of our write
    // time to arrive; the count must still be the same.
    EXPECT_EQ(m_pasteboard->changeCount(), start + 3);

    // Another client takes it: counted, and our contents are no longer what a read returns.
    WlCopy third("third");
    ASSERT_TRUE(changesReach(*m_pasteboard, start + 4));
    auto reading = m_pasteboard->readItems({});
    const std::vector<PasteboardItem> items = test::run(std::move(reading));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_FALSE(items.front().representations.empty());
    // Had the pasteboard gone on answering from memory, this would still be "ours".
    EXPECT_EQ(items.front().representations.front().data, "third");

    // Clearing leaves the clipboard without owner, and that counts as a change too.
    runTool(QStringLiteral("wl-copy"), {QStringLiteral("--clear")});
    EXPECT_TRUE(changesReach(*m_pasteboard, start + 5));
    // The wait above accepts a higher count, so this makes sure that nothing was counted twice.
    EXPECT_EQ(m_pasteboard->changeCount(), start + 5);
}

// Here the pasteboard shares the connection of the raw owner, so that the owner's protocol error
// takes away the pasteboard's connection and leaves that of the fixture alone.
TEST_F(DataControlPasteboardWaylandTest, ALostConnectionIsReportedAndMakesThePasteboardUnavailable) {
    RawOwner owner(RawOwner::Answer::nothing);
    auto pasteboard = DataControlPasteboard::create(owner.connection());
    ASSERT_TRUE(pasteboard);
    int lost = 0;
    QObject::connect(&owner.connection(), &WaylandConnection::connectionLost, [&] { ++lost; });
    owner.own({plain});
    // The source was already used by own() in the line before, and setting it a second time is the
    // error that ends the connection.
    owner.reuseLastSource();
    ASSERT_TRUE(test::waitUntil([&] { return lost > 0; }));
    // Goes on turning the event loop after the first signal, so that a second report of the same
    // loss would be seen by the next check.
    test::spin(milliseconds(100));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(owner.connection().isConnected());
    // A write tells of the loss through its result, while the read below throws; a caller has to
    // handle both forms.
    EXPECT_FALSE(pasteboard->writeItems({PasteboardItem{{{plain, "x"}}}}));
    auto reading = pasteboard->readItems({});
    try {
        test::run(std::move(reading));
        ADD_FAILURE() << "read from a lost connection";
    } catch (const PasteboardError& error) {
        EXPECT_EQ(error.kind(), PasteboardError::Kind::unavailable);
    }
}

} // namespace
} // namespace quorvane
