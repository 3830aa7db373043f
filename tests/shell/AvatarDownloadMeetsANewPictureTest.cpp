// The device's copy of the server's picture is being downloaded when the user picks a new picture whose upload
// cannot go yet: the download, older than the pick, must not take the new picture's place on the device.
#include "ShellFixture.h"

#include "services/profile/AvatarService.h"
#include "services/sync/SyncService.h"

#include <QBuffer>
#include <QImage>

using namespace shell_test;

namespace {

QByteArray encodedSquare(Qt::GlobalColor colour, const char* format) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class AvatarDownloadMeetsANewPictureTest : public ShellFixture {};

TEST_F(AvatarDownloadMeetsANewPictureTest, ADownloadOnItsWayNeverReplacesAPictureWaitingToGoUp) {
    (void)SyncService::instance(); // the profile's rule for fetched users comes with the outbox
    signIn();
    settle();
    ScriptedResponse olderBytes = ScriptedResponse::text(200, encodedSquare(Qt::red, "PNG"));
    olderBytes.contentType = "image/png";
    olderBytes.held = true;
    server.route("GET", "/cdn/older.png", olderBytes);
    const Json user{{"id", "u1"}, {"name", "Riya Sharma"}, {"email", "riya@example.com"},
                    {"avatar", json::toStd(server.origin() + QStringLiteral("/cdn/older.png"))}};
    server.route("GET", "/user/profile", ScriptedResponse::json(200, Json{{"user", user}}));

    // The app's refresh of the profile starts the download of the server's picture.
    runTask(AuthService::instance().fetchCurrentUser());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));

    // Meanwhile the user picks a new picture; its upload cannot go yet.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
    const QByteArray jpeg = encodedSquare(Qt::green, "JPEG");
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));

    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 0; }));
    settle();
    QApplication::processEvents();

    EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(jpeg));
    EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, AvatarService::toDataUri(jpeg));

    // When the network returns, the picture that goes up is the one the user picked.
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(server.origin() + QStringLiteral("/bucket/b"))},
                                                  {"key", "b"}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    runTask(AvatarService::instance().resumeUpload());
    settle();
    const auto puts = server.requestsTo(QStringLiteral("/bucket/b"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.front().body, jpeg);
}

} // namespace
