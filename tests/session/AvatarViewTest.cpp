/*
 * Drives a SidebarAvatarView against a ScriptedHttpServer and checks the phase it ends in. A test
 * sets the server's answer first, then gives the view an address and waits with settles() until
 * the answer has been handled. The load cases vary status, body and length header as rows of one
 * table. The later tests look at the request as it was sent, at addresses refused at once, and at
 * how the placeholder changes.
 */
#include "localbackend/ScriptedHttpServer.h"
#include "session/ui/SidebarAvatarView.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Phase = SidebarAvatarView::Phase;

// Encodes a plain square in memory, so the tests need no picture files; the buffer writes straight
// into `bytes`, which must therefore outlive it.
QByteArray pngOfSide(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One whole answer: `status` ("200 OK") and `body`, with or without its length.
QByteArray answer(const QByteArray& status, const QByteArray& body, bool sendContentLength = true) {
    // Without the header nothing announces the body's size, so the view has to judge it from the
    // bytes that arrive.
    const QByteArray length =
        sendContentLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray();
    // Takes the code out of the status text: "404 Not Found" gives 404, so a status must begin
    // with its three digits.
    return test::httpAnswer(status.left(3).toInt(), length, body);
}

QString urlOf(const test::ScriptedHttpServer& server, const QString& path) {
    return server.baseUrl() + path;
}

// A failed or empty view counts as settled too, so callers still check the phase.
bool settles(const SidebarAvatarView& view) {
    return test::waitUntil([&] { return view.phase() != Phase::loading; });
}

// One row of the table; `name` becomes part of the test's name, so it must be unique and hold just
// letters, digits and underscores.
struct LoadCase {
    const char* name;
    QByteArray status;
    QByteArray body;
    bool sendContentLength;
    Phase expected;
};

class AvatarLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AvatarLoad, ShowsThePictureOnlyWhenItArrivesWholeAndDecodes) {
    const LoadCase& c = GetParam();
    test::ScriptedHttpServer server;
    server.setAnswer(answer(c.status, c.body, c.sendContentLength));

    SidebarAvatarView view;
    view.setLoggedIn(true);
    view.setUrl(QUrl(urlOf(server, QStringLiteral("/me.png"))));
    // Still loading, because no event loop has run since setUrl() and the answer can't have been
    // handled yet.
    EXPECT_EQ(view.phase(), Phase::loading);
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(view.phase(), c.expected);
    EXPECT_EQ(view.showsPlaceholder(), c.expected != Phase::loaded);
    if (c.expected == Phase::loaded) {
        EXPECT_EQ(view.picture().size(), QSize(40, 40));
    }
}

// A valid picture followed by padding that decoders skip: only the size cap refuses it.
const QByteArray oversized = pngOfSide(40) + QByteArray(SidebarAvatarView::maximumPictureBytes, '\0');

// The rows keep the reasons for refusal apart: not_found sends a valid picture so that the status
// decides, the two oversized rows differ just in the length header, and huge_dimensions is one
// pixel per side over the limit.
INSTANTIATE_TEST_SUITE_P(
    Answers, AvatarLoad,
    ::testing::Values(LoadCase{"png", "200 OK", pngOfSide(40), true, Phase::loaded},
                      LoadCase{"png_without_length", "200 OK", pngOfSide(40), false, Phase::loaded},
                      LoadCase{"not_found", "404 Not Found", pngOfSide(40), true, Phase::failed},
                      LoadCase{"not_an_image", "200 OK", QByteArray("<html>hello</html>"), true,
                               Phase::failed},
                      LoadCase{"too_large_declared", "200 OK", oversized, true, Phase::failed},
                      LoadCase{"too_large_undeclared", "200 OK", oversized, false, Phase::failed},
                      LoadCase{"huge_dimensions", "200 OK",
                               pngOfSide(SidebarAvatarView::maximumPictureSide + 1), true, Phase::failed}),
    [](const ::testing::TestParamInfo<LoadCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(AvatarRequest, CarriesNoCredentials) {
    test::ScriptedHttpServer server;
    server.setAnswer(answer("200 OK", pngOfSide(8)));
    SidebarAvatarView view;
    view.setUrl(QUrl(urlOf(server, QStringLiteral("/a.png"))));
    ASSERT_TRUE(settles(view));
    ASSERT_EQ(server.requests().size(), 1);
    // Lowercased because header names may come in either case; the request line is compared in
    // lowercase for the same reason.
    const QByteArray head = server.requests().first().toLower();
    EXPECT_TRUE(head.startsWith("get /a.png http/1.1")) << head.constData();
    EXPECT_FALSE(head.contains("authorization:")) << head.constData();
    EXPECT_FALSE(head.contains("cookie:")) << head.constData();
}

TEST(AvatarRequest, OnlyHttpAddressesAreFetched) {
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png;base64,AAAA",
                                "https:///nohost.png"}) {
        // A new view for each address, so a failure left by the previous one can't pass for this
        // one's. There is no wait before the check: the refusal comes inside setUrl(). The https
        // address has an allowed scheme but no host.
        SidebarAvatarView view;
        view.setUrl(QUrl(QString::fromUtf8(address)));
        EXPECT_EQ(view.phase(), Phase::failed) << address;
    }
}

TEST(AvatarPlaceholder, FollowsTheAddressAndTheLoginState) {
    SidebarAvatarView view;
    EXPECT_EQ(view.phase(), Phase::empty);
    EXPECT_TRUE(view.showsPlaceholder());
    EXPECT_FALSE(view.placeholderIsFilled());
    view.setLoggedIn(true);
    EXPECT_TRUE(view.placeholderIsFilled());

    // A picture still loads and shows while signed out; only the placeholder follows the login.
    test::ScriptedHttpServer server;
    server.setAnswer(answer("200 OK", pngOfSide(8)));
    view.setLoggedIn(false);
    view.setUrl(QUrl(urlOf(server, QStringLiteral("/x.png"))));
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(view.phase(), Phase::loaded);

    // The same address does not load again; a new one does; none goes back to the placeholder.
    view.setUrl(QUrl(urlOf(server, QStringLiteral("/x.png"))));
    EXPECT_EQ(view.phase(), Phase::loaded);
    EXPECT_EQ(server.requests().size(), 1);
    view.setUrl(QUrl(urlOf(server, QStringLiteral("/y.png"))));
    EXPECT_EQ(view.phase(), Phase::loading);
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(server.requests().size(), 2);
    // Clearing the address drops the loaded picture at once, without a turn of the event loop.
    view.setUrl(std::nullopt);
    EXPECT_EQ(view.phase(), Phase::empty);
    EXPECT_TRUE(view.picture().isNull());
}

} // namespace
} // namespace quorvane
