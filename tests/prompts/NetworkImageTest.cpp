#include "PromptFixture.h"
#include "pictures/PictureFixtures.h"

#include "services/infra/ImageLoader.h"
#include "widgets/common/NetworkImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <cmath>

namespace prompts_test {
namespace {

TEST(NetworkImageOriginTest, AuthorizationOnlyForTheApisOwnOriginAndPath) {
    struct Case {
        const char* picture;
        const char* api;
        bool allowed;
    } cases[] = {
        {"https://api.example/api/app/v1/uploads/a.png", "https://api.example/api/app/v1", true},
        {"https://API.example:443/api/app/v1/a.png", "https://api.example/api/app/v1", true},
        // Same origin, but outside the API's own path: another service on that host gets no token.
        {"https://api.example/uploads/a.png", "https://api.example/api/app/v1", false},
        {"https://api.example/api/app/v1x/a.png", "https://api.example/api/app/v1", false},
        {"https://api.example:8443/a.png", "https://api.example/api/app/v1", false},
        {"https://cdn.example/a.png", "https://api.example/api/app/v1", false},
        {"http://api.example/a.png", "https://api.example/api/app/v1", false},
        {"http://api.example/a.png", "http://api.example/api/app/v1", false}, // not https, not loopback
        {"http://127.0.0.1:8787/api/app/v1/a.png", "http://127.0.0.1:8787/api/app/v1", true},
        {"http://localhost:8787/api/app/v1/a.png", "http://localhost:8787/api/app/v1", true},
        {"http://127.0.0.1:9999/a.png", "http://127.0.0.1:8787/api/app/v1", false},
        {"https://api.example.evil.test/a.png", "https://api.example/api/app/v1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkImage::mayCarryAuthorization(QUrl(c.picture), QUrl(c.api)), c.allowed) << c.picture;
}

class NetworkImageTest : public PromptFixture {
protected:
    void SetUp() override {
        PromptFixture::SetUp();
        server->route("GET", "/pic.png", [](const RecordedRequest&) {
            QImage image(40, 20, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            ScriptedResponse r;
            QBuffer buffer(&r.body);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            r.contentType = "image/png";
            return r;
        });
        server->route("GET", "/notapic", ScriptedResponse::text(200, "hello"));
    }
};

TEST_F(NetworkImageTest, LoadsShowsPlaceholderAndFallsBack) {
    NetworkImage image;
    image.setAspectRatio(16.0 / 9.0);
    EXPECT_EQ(image.heightForWidth(160), 90);
    image.setUrl(server->apiBase() + "/pic.png");
    EXPECT_EQ(image.state(), NetworkImage::State::Loading);
    ASSERT_TRUE(waitUntil([&] { return image.state() == NetworkImage::State::Loaded; }));
    EXPECT_EQ(image.pixmap().size(), QSize(40, 20));

    for (const QString& bad : {server->apiBase() + "/missing.png", server->apiBase() + "/notapic"}) {
        image.setUrl(bad);
        ASSERT_TRUE(waitUntil([&] { return image.state() == NetworkImage::State::Failed; })) << bad.toStdString();
        EXPECT_TRUE(image.pixmap().isNull());
    }
    for (const char* notWeb : {"file:///etc/hosts", "data:image/png;base64,AAAA", ""}) {
        image.setUrl(notWeb);
        EXPECT_EQ(image.state(), NetworkImage::State::Failed) << notWeb;
    }
}

// Safety: the token goes only to the API's own origin (here the loopback test server), and only when asked.
TEST_F(NetworkImageTest, AuthorizationHeaderOnlyWhenAskedAndSameOrigin) {
    NetworkImage image;
    image.setUrl(server->apiBase() + "/pic.png");
    ASSERT_TRUE(waitUntil([&] { return image.state() == NetworkImage::State::Loaded; }));
    EXPECT_FALSE(image.sentAuthorization());
    EXPECT_FALSE(server->requestsTo("/pic.png").last().hasHeader("Authorization"));

    image.setUrl(server->apiBase() + "/pic.png", true);
    ASSERT_TRUE(waitUntil([&] { return image.state() == NetworkImage::State::Loaded; }));
    EXPECT_TRUE(image.sentAuthorization());
    EXPECT_EQ(server->requestsTo("/pic.png").last().header("Authorization"), QByteArray("Bearer access-1"));

    // The same server under another name is another origin.
    const QString otherOrigin = QStringLiteral("http://localhost:%1/api/app/v1/pic.png").arg(server->port());
    image.setUrl(otherOrigin, true);
    ASSERT_TRUE(waitUntil([&] { return image.state() != NetworkImage::State::Loading; }));
    EXPECT_FALSE(image.sentAuthorization());
    EXPECT_FALSE(server->requestsTo("/pic.png").last().hasHeader("Authorization"));
}

// A picture in a note is what a phone camera or a screenshot gives, often past a profile picture's bound; a
// larger one still is refused unread.
TEST_F(NetworkImageTest, AFullSizePhotoLoadsAndOnePastThePictureBoundFails) {
    // A PNG that hardly compresses: noise, some 9 MB.
    QImage noise(2000, 1500, QImage::Format_RGB888);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = uchar(state >> 24);
        }
    }
    ScriptedResponse photo;
    QBuffer buffer(&photo.body);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG", 0);
    photo.contentType = "image/png";
    ASSERT_GT(photo.body.size(), ImageLoader::kDefaultMaxBytes);
    server->route("GET", "/photo.png", photo);
    server->route("GET", "/huge.png",
                  ScriptedResponse::generated(200, ImageLoader::kMaxContentPictureBytes + 1, false));

    NetworkImage image;
    image.setUrl(server->apiBase() + "/photo.png");
    ASSERT_TRUE(waitUntil([&] { return image.state() != NetworkImage::State::Loading; }));
    EXPECT_EQ(image.state(), NetworkImage::State::Loaded);
    EXPECT_EQ(image.pixmap().size(), QSize(2000, 1500));

    image.setUrl(server->apiBase() + "/huge.png");
    ASSERT_TRUE(waitUntil([&] { return image.state() != NetworkImage::State::Loading; }));
    EXPECT_EQ(image.state(), NetworkImage::State::Failed);
    EXPECT_LT(server->generatedBytesWritten(), ImageLoader::kMaxContentPictureBytes);
}

// A picture at a web address is checked and decoded off the interface's thread: a hostile one is refused and a
// large photo drawn while a short timer keeps ticking, the photo at the size it is drawn.
TEST_F(NetworkImageTest, PicturesAreDecodedWhileTheWindowKeepsTurning) {
    auto serve = [&](const char* path, const QByteArray& bytes) {
        ScriptedResponse r;
        r.body = bytes;
        r.contentType = "image/jpeg";
        server->route("GET", path, r);
    };
    // Under the default allocation limit, so that only its scans hold a decoder.
    serve("/scans.jpg", pictures_test::manyScans(5000, 5000, 3000));
    serve("/photo.jpg", pictures_test::jpeg(4000, 3000));
    struct Case {
        const char* path;
        NetworkImage::State state;
    } cases[] = {{"/scans.jpg", NetworkImage::State::Failed}, {"/photo.jpg", NetworkImage::State::Loaded}};

    NetworkImage image;
    image.resize(200, 150);
    image.show();
    QTimer ticker;
    ticker.setInterval(10);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { longest = std::max(longest, sinceTick.restart()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        longest = 0;
        sinceTick.start();
        ticker.start();
        image.setUrl(server->apiBase() + c.path);
        ASSERT_TRUE(waitUntil([&] { return image.state() != NetworkImage::State::Loading; }));
        longest = std::max(longest, sinceTick.elapsed()); // the wait since the last tick counts too
        ticker.stop();
        EXPECT_EQ(image.state(), c.state);
        EXPECT_LT(longest, 1000); // a hang guard: the thread never stopped for the picture
    }
    const QSize drawn(int(std::ceil(200 * image.devicePixelRatioF())), int(std::ceil(150 * image.devicePixelRatioF())));
    EXPECT_EQ(image.pixmap().size(), drawn);
}

TEST_F(NetworkImageTest, DestroyedWhileLoadingIsQuiet) {
    ScriptedResponse slow = ScriptedResponse::text(200, "x");
    slow.delayMs = 100;
    server->route("GET", "/slow.png", slow);
    {
        NetworkImage image;
        image.setUrl(server->apiBase() + "/slow.png");
    }
    QTest::qWait(150);
    SUCCEED();
}

} // namespace
} // namespace prompts_test
