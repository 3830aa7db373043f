/*
 * Drives the avatar from its source to the server against a scripted local server: which addresses
 * load and with what token, what the widget shows, and how a picked picture travels. An upload
 * asks for a presigned address, puts the bytes there, then patches the profile with the picture's
 * API address; the device keeps the picture as a data URI. Many tests stop this path at one step,
 * by an error or a held answer, let a refresh, removal, newer picture or change of account come
 * between, and then check that server and device end with the right picture.
 */
#include "ShellFixture.h"

#include "pictures/PictureFixtures.h"
#include "widgets/common/AvatarActions.h"

#include "core/Worker.h"

#include "services/infra/ConnectivityService.h"
#include "services/infra/ImageLoader.h"
#include "services/profile/AvatarService.h"
#include "services/profile/ProfileService.h"
#include "services/sync/SyncPull.h"
#include "services/sync/SyncService.h"
#include "widgets/common/UserAvatarWidget.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QSemaphore>
#include <memory>

using namespace shell_test;

namespace {
// Encodes an 8 x 8 red square in memory. A PNG and a JPEG of it differ in bytes, which is enough
// to tell an older picture from a newer one; tests that need two different JPEGs fill their own in
// other colours.
QByteArray picture(const char* format = "PNG") {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class AvatarTest : public ShellFixture {
protected:
    // Puts a signed-in user with this avatar in place without any request. Token and user must be
    // in the store before restoreCachedSession(), which builds the session from them.
    void setUserAvatar(const QString& avatar) {
        Json user = Json::object();
        user["id"] = "u1";
        user["name"] = "Riya Sharma";
        user["avatarUrl"] = json::toStd(avatar);
        store().setAccessToken(QStringLiteral("token-1"));
        store().setUserData(user);
        AuthService::instance().restoreCachedSession();
    }
    // The changes of the profile the server received. A refresh is a GET on the same path, so the
    // method has to be checked, or a refresh would count as a change.
    QList<RecordedRequest> profilePatches() const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requestsTo(QStringLiteral("/user/profile")))
            if (r.method == "PATCH") out << r;
        return out;
    }
};

// A relative address is appended to the whole base, so "/uploads/file?key=k1" keeps "/api/app/v1";
// ordinary URL resolution would replace that path. "//host/..." also starts with a slash but names
// another host, and is refused.
TEST_F(AvatarTest, WhichAddressesMayBeLoaded) {
    const QString base = QStringLiteral("https://api.example.com/api/app/v1");
    struct Case {
        const char* address;
        const char* expected; // empty: refused
    } cases[] = {
        {"https://cdn.example.com/a.png", "https://cdn.example.com/a.png"},
        {"http://cdn.example.com/a.png", "http://cdn.example.com/a.png"},
        {"/uploads/file?key=k1", "https://api.example.com/api/app/v1/uploads/file?key=k1"},
        {"//evil.example.com/a.png", ""},
        {"file:///home/user/a.png", ""},
        {"C:\\\\Users\\\\a.png", ""},
        {"~/a.png", ""},
        {"ftp://example.com/a.png", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto url = ImageLoader::avatarNetworkUrl(QString::fromUtf8(c.address), base);
        // A refusal comes back as no value and is turned into an empty string, to match the empty
        // column of the table.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.expected)) << c.address;
    }
}

// The token may go along when scheme, host and port agree with the API base and the path is the
// base path or lies below it. Port 443 written out equals the https default. A plain prefix test
// would not do: ".../v1x/a" starts with ".../v1" too, and ".../v1/../admin/a" leaves the base once
// its dots are resolved.
TEST_F(AvatarTest, TheTokenGoesOnlyBelowTheApiBaseOverHttpsOrLoopback) {
    const QUrl api(QStringLiteral("https://api.example.com/api/app/v1"));
    struct Case {
        const char* picture;
        bool allowed;
    } cases[] = {
        {"https://api.example.com/api/app/v1/uploads/file?key=1", true},
        {"https://api.example.com/api/app/v1", true},
        {"https://api.example.com:443/api/app/v1/x", true},
        {"https://api.example.com/api/app/v1/", true},
        {"https://api.example.com/api/app/v1/a/./b", true},
        // The same origin outside the base path: a sibling, a longer name, a climb out (plain or encoded), a
        // slash hidden in one segment.
        {"https://api.example.com/other/x", false},
        {"https://api.example.com/api/app", false},
        {"https://api.example.com/api/app/v1x/a", false},
        {"https://api.example.com/api/app/v1/../admin/a", false},
        {"https://api.example.com/api/app/v1/%2e%2e/admin/a", false},
        {"https://api.example.com/api/app/v1%2Fa", false},
        {"http://api.example.com/api/app/v1/x", false},
        {"https://api.example.com:8443/api/app/v1/x", false},
        {"https://cdn.example.com/api/app/v1/x", false},
        {"https://api.example.com.evil.net/api/app/v1/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageLoader::mayCarryAuthorization(QUrl(QString::fromUtf8(c.picture)), api), c.allowed) << c.picture;
    // Plain http is accepted for a loopback base, but the port still has to agree: 8787 passes,
    // 9999 does not.
    const QUrl dev(QStringLiteral("http://127.0.0.1:8787/api/app/v1"));
    EXPECT_TRUE(ImageLoader::mayCarryAuthorization(QUrl(QStringLiteral("http://127.0.0.1:8787/api/app/v1/a")), dev));
    EXPECT_FALSE(ImageLoader::mayCarryAuthorization(QUrl(QStringLiteral("http://127.0.0.1:9999/api/app/v1/a")), dev));
    // The picture lies below the base here; plain http to a host that is not loopback is reason
    // enough to withhold the token.
    const QUrl plainHttp(QStringLiteral("http://api.example.com/api/app/v1"));
    EXPECT_FALSE(ImageLoader::mayCarryAuthorization(QUrl(QStringLiteral("http://api.example.com/api/app/v1/a")),
                                                    plainHttp));
}

TEST_F(AvatarTest, InitialsWithoutAUserOrAPicture) {
    // Built before the sign-in, so it shows the letter used when there is no user.
    UserAvatarWidget nobody(30);
    EXPECT_EQ(nobody.initials(), QStringLiteral("A"));
    EXPECT_FALSE(nobody.showsPicture());
    signIn();
    UserAvatarWidget avatar(30);
    EXPECT_EQ(avatar.initials(), QStringLiteral("RS"));
    EXPECT_FALSE(avatar.showsPicture());
    EXPECT_TRUE(avatar.requestedAddress().isEmpty());
}

TEST_F(AvatarTest, SourcesTable) {
    const QString png = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture().toBase64());
    // Valid base64 under an image type, but the bytes are no picture: the decoder must find out,
    // not the address check.
    const QString notImage = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("hello").toBase64());
    // No row may lead to a request: a data URI brings its own bytes, and a file path is refused as
    // an address.
    struct Case {
        QString avatar;
        bool picture;
        bool requests;
    } cases[] = {
        {png, true, false},
        {notImage, false, false},
        {QStringLiteral("data:image/png;base64,***"), false, false},
        {QStringLiteral("file:///tmp/a.png"), false, false},
        {QStringLiteral("C:/Users/a.png"), false, false},
    };
    for (const auto& c : cases) {
        store().setCustomAvatarData(std::nullopt); // the previous case's view may have copied its picture
        setUserAvatar(c.avatar);
        UserAvatarWidget avatar(30);
        // Waits for the outcome rather than for a picture, since four of the five sources end
        // without one.
        ASSERT_TRUE(waitUntil([&] { return avatar.pictureSettled(); }));
        EXPECT_EQ(avatar.showsPicture(), c.picture) << c.avatar.left(40).toStdString();
        EXPECT_EQ(!avatar.requestedAddress().isEmpty(), c.requests) << c.avatar.left(40).toStdString();
    }
}

TEST_F(AvatarTest, RelativeAddressLoadsFromTheApiWithTheToken) {
    server.route("GET", "/avatars/u1.png", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::text(200, picture());
        r.contentType = "image/png";
        return r;
    });
    // A successful answer whose body cannot be decoded, for the second half of the test.
    server.route("GET", "/broken.png", ScriptedResponse::text(200, "not a picture"));
    setUserAvatar(QStringLiteral("/avatars/u1.png"));
    UserAvatarWidget avatar(30);
    // Known as soon as the widget is built, before any bytes have arrived.
    EXPECT_EQ(avatar.requestedAddress(), server.apiBase() + QStringLiteral("/avatars/u1.png"));
    ASSERT_TRUE(waitUntil([&] { return avatar.showsPicture(); }));
    const auto requests = server.requestsTo(QStringLiteral("/avatars/u1.png"));
    ASSERT_FALSE(requests.isEmpty());
    // The picture lies below the API base, here on loopback, so the session's token goes with the
    // request.
    EXPECT_EQ(requests.last().header("Authorization").value_or(QByteArray()), QByteArray("Bearer token-1"));

    store().setCustomAvatarData(std::nullopt); // the view copied the picture to the device meanwhile
    // The same widget is kept: it has to follow the change of user and drop the picture it is
    // showing.
    setUserAvatar(QStringLiteral("/broken.png"));
    // The request is awaited first. The widget was already settled with the earlier picture, so
    // waiting for the settled state alone could end before the new address was tried.
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo(QStringLiteral("/broken.png")).isEmpty(); }));
    settle();
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return avatar.pictureSettled(); }));
    EXPECT_FALSE(avatar.showsPicture());
}

// Sizes on both sides of the cap, each with a declared length and chunked. A chunked answer does
// not announce its size, so there the loader can find the excess only while the bytes come in.
TEST_F(AvatarTest, APictureOverTheLoadersCapIsRefusedEarly) {
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kCap = ImageLoader::kDefaultMaxBytes;
    struct Case {
        const char* name;
        qint64 bytes;
        bool chunked;
        bool fits;
    };
    const std::vector<Case> cases{
        {"just under, declared", kCap - 1024, false, true},
        {"just under, chunked", kCap - 1024, true, true},
        {"far over, declared", 32 * kCap, false, false},
        {"far over, chunked", 32 * kCap, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's counter runs on through the cases, so a round's share is the difference.
        const qint64 before = server.generatedBytesWritten();
        server.route("GET", "/pictures/big", ScriptedResponse::generated(200, c.bytes, c.chunked));
        QObject context;
        ImageRequest* request = ImageLoader::instance().load(QUrl(server.apiBase() + QStringLiteral("/pictures/big")),
                                                             ImageLoader::Options{}, &context);
        // The outer optional tells whether the request has finished, the inner one whether it
        // brought bytes. A refusal is therefore a value holding nothing, and differs from still
        // waiting.
        std::optional<std::optional<QByteArray>> got;
        QObject::connect(request, &ImageRequest::finished, &context,
                         [&got](const std::optional<QByteArray>& bytes) { got = bytes; });
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        // The count of written bytes is final only once the server has stopped generating.
        EXPECT_TRUE(waitUntil([&] { return server.generatingCount() == 0; }));
        const qint64 written = server.generatedBytesWritten() - before;
        if (c.fits) {
            ASSERT_TRUE(got->has_value());
            EXPECT_EQ((*got)->size(), c.bytes);
        } else {
            EXPECT_FALSE(got->has_value());
            // Missing bytes alone would not show an early stop, as a loader could read the whole
            // body and then refuse it. The amount the server got rid of shows it.
            EXPECT_LT(written, 4 * kCap + 16 * kMiB); // what the transport reads ahead and socket buffers hold
        }
    }
}

// The copy is stored together with the address it belongs to, the same one the user has, so the
// widget can show it without asking the network. The host's ".invalid" name cannot resolve, so a
// picture can come from the copy alone.
TEST_F(AvatarTest, StoredCopyWinsOverTheNetworkAddress) {
    setUserAvatar(QStringLiteral("https://cdn.example.invalid/a.png"));
    store().setCustomAvatarData(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture().toBase64()),
                                QStringLiteral("https://cdn.example.invalid/a.png"));
    UserAvatarWidget avatar(30);
    ASSERT_TRUE(waitUntil([&] { return avatar.showsPicture(); }));
    EXPECT_TRUE(avatar.requestedAddress().isEmpty());
}

TEST_F(AvatarTest, RemoveBadgeOnlyWithAPicture) {
    signIn();
    UserAvatarWidget avatar(64);
    avatar.setShowEditBadge(true);
    avatar.setShowRemoveBadge(true);
    // A child widget does not count as visible while its parent is hidden, so the badges can be
    // checked only after this.
    avatar.show();
    EXPECT_TRUE(avatar.editBadge()->isVisible());
    // The remove badge was asked for, but the signed-in user has no picture to remove.
    EXPECT_FALSE(avatar.removeBadge()->isVisible());
    int taps = 0;
    avatar.setOnTap([&] { ++taps; });
    QTest::mouseClick(&avatar, Qt::LeftButton, {}, avatar.rect().center());
    EXPECT_EQ(taps, 0); // with a badge shown only the badge reacts
    QTest::mouseClick(avatar.editBadge(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

// Follows one upload through its three requests and checks what each carries, then what stays on
// the device.
TEST_F(AvatarTest, UploadPresignsPutsThenPatchesTheProfile) {
    signIn();
    // The upload address arrives already encoded and must be used as it is; encoding it again
    // would turn "%20" into "%2520".
    const QString uploadUrl = server.origin() + QStringLiteral("/bucket/k%201");
    // The addresses sit inside "data" here, while other tests answer with them at the top level;
    // both forms are read.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"data", Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", "k 1"}}}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    const QByteArray jpeg = picture("JPEG");
    const bool synced = runTask(AvatarService::instance().setPicture(jpeg));
    EXPECT_TRUE(synced);

    const auto presign = server.requestsTo(QStringLiteral("/uploads/presign"));
    ASSERT_EQ(presign.size(), 1);
    const Json body = presign.first().json();
    EXPECT_EQ(json::str(body, {"purpose"}), QStringLiteral("avatar"));
    EXPECT_EQ(json::str(body, {"contentType"}), QStringLiteral("image/jpeg"));
    // The announced size is that of the encoded bytes, the same bytes the PUT must carry.
    EXPECT_EQ(json::integer(body, {"size"}), jpeg.size());
    EXPECT_TRUE(json::str(body, {"filename"}).startsWith(QStringLiteral("avatar_")));
    EXPECT_TRUE(json::str(body, {"filename"}).endsWith(QStringLiteral(".jpg")));

    QList<RecordedRequest> puts;
    // Looks through the requests to every path, so a second PUT to some other address would be
    // counted too.
    for (const auto& r : server.requests())
        if (r.method == "PUT") puts << r;
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().body, jpeg);
    // A presigned address carries its own permission, so the account's token has no business at
    // the storage.
    EXPECT_FALSE(puts.first().hasHeader("Authorization"));
    EXPECT_EQ(puts.first().header("Content-Type").value_or(QByteArray()), QByteArray("image/jpeg"));

    const auto patch = profilePatches();
    ASSERT_EQ(patch.size(), 1);
    // The profile gets the API's file address, not the bucket's. The key "k 1" from the answer is
    // encoded for the query, giving "k%201".
    EXPECT_EQ(json::str(patch.first().json(), {"avatar"}), server.apiBase() + QStringLiteral("/uploads/file?key=k%201"));

    const QString stored = store().getCustomAvatarData().value_or(QString());
    EXPECT_EQ(stored, AvatarService::toDataUri(jpeg));
    // The session's user shows the device's copy, so the new picture needs no download.
    EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, stored);
}

// A picked file is read, checked and decoded off the interface's thread; one the check refuses is told in plain
// words and nothing is stored or sent; an ordinary one goes up no larger than 600 x 600.
TEST_F(AvatarTest, APickedFileIsCheckedBeforeItIsDecodedAndARefusalIsTold) {
    signIn();
    // The address is refused with an error, so the good picture's upload ends there. One such
    // request is enough to tell that the picture passed the check.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a file and returns its full path. The QFile goes out of scope on return, which
    // flushes and closes it before the picker's path is read.
    const auto fileOf = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString hostile = fileOf(QStringLiteral("scans.jpg"), pictures_test::manyScans(6000, 6000, 1000));
    const QString hidden = fileOf(QStringLiteral("hidden.jpg"), pictures_test::hiddenScans(0x02, true, 400));
    const QString photo =
        fileOf(QStringLiteral("photo.png"), pictures_test::encoded(pictures_test::filled(1800, 1200, qRgb(5, 90, 30)), "png"));
    QString chosen;
    // The picker reads "chosen" by reference, so each pick below takes the path set just before
    // it.
    avatar_actions::setFilePicker([&chosen](QWidget*) { return chosen; });
    // Never left naming this test's state (nor opening a dialog in a later one).
    struct PickerReset {
        // Declared after "chosen" and therefore destroyed before it: the picker is replaced while
        // the string it refers to still exists, also when an ASSERT leaves the test early.
        ~PickerReset() { avatar_actions::setFilePicker([](QWidget*) { return QString(); }); }
    } reset;
    // Each file comes with the reason its message must end in; the beginning is the same for both.
    const std::pair<QString, QString> refused[] = {
        {hostile, QStringLiteral("The picture is saved in a form too heavy to open safely")},
        {hidden, QStringLiteral("The picture is damaged or incomplete")},
    };
    for (const auto& [path, told] : refused) {
        chosen = path;
        runTask(avatar_actions::pickAndUploadAvatar(nullptr));
        EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Failed to pick image: ") + told);
    }
    // Checked before the good file is picked, whose own request would hide one made for a refused
    // file.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/uploads/presign")).isEmpty());
    EXPECT_FALSE(store().getCustomAvatarData().has_value());

    chosen = photo;
    runTask(avatar_actions::pickAndUploadAvatar(nullptr));
    ASSERT_EQ(server.requestsTo(QStringLiteral("/uploads/presign")).size(), 1);
    const QString stored = store().getCustomAvatarData().value_or(QString());
    // Drops the data URI's head up to the comma; what follows is the base64 of the picture.
    const QByteArray kept = QByteArray::fromBase64(stored.mid(stored.indexOf(u',') + 1).toLatin1());
    // The longer side decides: 1800 comes down to 600, a third, so 1200 becomes 400. The file was
    // a PNG, so reading it as JPEG also shows that it was encoded anew.
    EXPECT_EQ(QImage::fromData(kept, "JPEG").size(), QSize(600, 400));
}

// A picture picked in one session is that account's: when the account changes while the file is read and decoded,
// it is neither stored nor sent, and the account signed in now keeps its own profile.
TEST_F(AvatarTest, APicturePickedBeforeTheAccountChangedIsDropped) {
    (void)SyncService::instance(); // follows the session from its start
    // The first account, u1, whose pick is still under way when its session ends.
    signIn();
    server.route("POST", "/auth/logout", ScriptedResponse::json(200, Json::object()));
    // The whole upload is set up to succeed, so a picture that was not dropped would show up as
    // requests.
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"url", json::toStd(server.origin() + QStringLiteral("/bucket/a"))}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("photo.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(picture());
    // Closing flushes the bytes; the file is read later, by path.
    file.close();
    avatar_actions::setFilePicker([path = file.fileName()](QWidget*) { return path; });
    struct PickerReset {
        ~PickerReset() { avatar_actions::setFilePicker([](QWidget*) { return QString(); }); }
    } reset;

    // The shared workers held busy, so the decode waits until the account has changed.
    const auto gate = std::make_shared<QSemaphore>();
    // Counts the blocking jobs that have started.
    const auto held = std::make_shared<QAtomicInt>(0);
    // The pointers are handed over as parameters, not captured: a coroutine's parameters live in
    // its frame, while the captures of this temporary lambda would be gone once the coroutine is
    // first suspended. The inner lambda may capture them, as it is passed on to the worker.
    for (int i = 0; i < 2; ++i)
        [](std::shared_ptr<QSemaphore> g, std::shared_ptr<QAtomicInt> h) -> QCoro::Task<> {
            QCoro::Task<int> job = worker::run([g, h] {
                h->ref();
                g->acquire();
                return 0;
            });
            co_await std::move(job);
        }(gate, held);
    // Both jobs must be running before the pick starts, else the decode could get a worker ahead
    // of them and finish in the first account's session.
    ASSERT_TRUE(waitUntil([&] { return held->loadAcquire() == 2; }));
    const auto picked = std::make_shared<bool>(false);
    // Started without being awaited: it runs until it has to wait, and the test goes on to change
    // the account meanwhile. The shared flag tells when it is done.
    [](std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await avatar_actions::pickAndUploadAvatar(nullptr);
        *done = true;
    }(picked);

    // The pick is still waiting here. The session ends and another account's is restored from the
    // store, with a user who has no picture.
    runTask(AuthService::instance().logout());
    Json other{{"id", "u2"}, {"name", "Kabir Das"}, {"email", "kabir@example.com"}};
    store().setAccessToken(QStringLiteral("token-2"));
    store().setUserData(other);
    AuthService::instance().restoreCachedSession();
    // Taken before the workers are let go, to compare with the record after the pick has ended.
    const std::optional<Json> kabirsRecord = store().getUserData();
    // One permit for each blocked job; with both finished, the decode gets its turn.
    gate->release(2);
    ASSERT_TRUE(waitUntil([&] { return *picked; }));
    settle();

    // The pick has ended by now, so missing requests mean that it was dropped, not that it is
    // late.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/uploads/presign")).isEmpty());
    EXPECT_TRUE(profilePatches().isEmpty());
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
    EXPECT_EQ(store().getUserData(), kabirsRecord);
    ASSERT_TRUE(AuthService::instance().currentUser().has_value());
    EXPECT_EQ(AuthService::instance().currentUser()->id, QString("u2"));
    // The picture must not reach the second account's session in memory either, not just its
    // stored record.
    EXPECT_TRUE(AuthService::instance().currentUser()->avatarUrl.isEmpty());
}

// Breaks the upload in three places in turn: an address that may not be used, an answer without
// addresses, and a storage that fails. Each time setPicture() reports false, and the profile is
// not changed, since it may name a picture only after its bytes are stored.
TEST_F(AvatarTest, UploadFailuresKeepThePictureOnTheDevice) {
    signIn();
    // An upload target that is neither https nor loopback is refused before any bytes leave.
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"uploadUrl", "http://uploads.example.com/x"}, {"key", "k"}}));
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(picture("JPEG"))));
    EXPECT_TRUE(profilePatches().isEmpty());
    // The device's copy does not depend on the upload: it is there although nothing could be sent.
    EXPECT_TRUE(store().getCustomAvatarData().has_value());

    // A presign answer without addresses, and a failing PUT.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json::object()));
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(picture("JPEG"))));
    // With "url" alone the same address serves for the upload and as the picture's address, so
    // this answer gets as far as the PUT.
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"url", json::toStd(server.origin() + QStringLiteral("/bucket/a"))}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::json(500, Json::object()));
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(picture("JPEG"))));
    EXPECT_TRUE(profilePatches().isEmpty());
}

// An upload whose kept-alive connection closes before any answer reaches storage once (the transport never sends
// the picture again on its own); it fails, the profile is not changed and the picture stays on the device.
TEST_F(AvatarTest, AnUploadWhoseConnectionClosesUnansweredGoesOnce) {
    signIn();
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"url", json::toStd(server.origin() + QStringLiteral("/bucket/a"))}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(picture("JPEG"))));
    // Gives a repeated PUT the time to arrive; counting at once could miss it.
    ASSERT_TRUE(server.waitIdle(200));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/bucket/a")).size(), 1);
    EXPECT_TRUE(profilePatches().isEmpty());
    EXPECT_TRUE(store().getCustomAvatarData().has_value());
}

// A picture set on this device while a refresh of the profile is on its way stays: the refresh was asked for
// before it, so the server's older picture does not take its place.
TEST_F(AvatarTest, APictureSetWhileARefreshIsOnItsWayOutlivesTheRefresh) {
    (void)SyncService::instance(); // the profile's rule for fetched users comes with the outbox
    signIn();
    settle();
    // The server names its picture "avatar"; the address is the older one that must not win.
    Json user{{"id", "u1"}, {"name", "Riya Sharma"}, {"avatar", "https://cdn.example.test/old.png"}};
    ScriptedResponse older = ScriptedResponse::json(200, Json{{"user", user}});
    // A held answer stays at the server until releaseHeld(), which fixes the order: refresh asked
    // for, picture set, refresh answered.
    older.held = true;
    server.route("GET", "/user/profile", older);
    // Kept as a task, not run to its end, because its answer is held back until the picture is
    // set.
    QCoro::Task<> refreshing = AuthService::instance().fetchCurrentUser();
    // Makes sure the refresh has reached the server before the picture is set; otherwise it would
    // be the later of the two.
    ASSERT_TRUE(testing_support::waitUntil([this] { return server.heldCount() == 1; }));

    // The upload fails: the picture is the device's alone.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json::object()));
    const QByteArray jpeg = picture("JPEG");
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));
    server.releaseHeld();
    runTask(std::move(refreshing));
    // The answer did name an older picture, yet the user keeps the data URI of the one set in
    // between.
    EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, AvatarService::toDataUri(jpeg));
}

// Reads the answer without a server. The upload address is required; the address the profile will
// name can come from the answer too.
TEST_F(AvatarTest, PresignAnswerForms) {
    const QString base = QStringLiteral("https://api.example.com/api/app/v1");
    // A lone "url" serves both purposes, so both targets are the same.
    auto targets = AvatarService::readPresignAnswer(Json{{"url", "https://b.example.com/x"}}, base);
    ASSERT_TRUE(targets.has_value());
    EXPECT_EQ(targets->uploadUrl.toString(), QStringLiteral("https://b.example.com/x"));
    EXPECT_EQ(targets->fileUrl, QStringLiteral("https://b.example.com/x"));
    // The upload address is at the top level and the public one inside "data": the fields may be
    // spread over both places, and a public address goes before the upload address as the
    // picture's own.
    targets = AvatarService::readPresignAnswer(
        Json{{"uploadUrl", "https://b.example.com/put"}, {"data", Json{{"publicUrl", "https://cdn.example.com/p"}}}}, base);
    ASSERT_TRUE(targets.has_value());
    EXPECT_EQ(targets->fileUrl, QStringLiteral("https://cdn.example.com/p"));
    // A key says where the picture would be found, but not where to send it, so there is no
    // target.
    EXPECT_FALSE(AvatarService::readPresignAnswer(Json{{"key", "k"}}, base).has_value());
    // An answer that is not an object gives no targets either.
    EXPECT_FALSE(AvatarService::readPresignAnswer(Json::array(), base).has_value());
}

// A removal whose first try failed waits in the outbox; a new picture is picked: the picture's change of the
// profile takes the removal's place, so the server ends with the picture, also after the next replay.
TEST_F(AvatarTest, ANewPictureIsNotUndoneByAnOlderRemovalWaiting) {
    signIn();
    settle();
    // A picture has to be there for the removal to take away.
    store().setCustomAvatarData(AvatarService::toDataUri(picture("JPEG")));
    // The queued answer is used up by the first PATCH; later ones get the route's 200. The removal
    // thus fails once and stays in the outbox.
    server.enqueue("PATCH", "/user/profile", ScriptedResponse::json(503, Json{{"message", "down"}}));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    runTask(AvatarService::instance().removePicture());
    ASSERT_EQ(profilePatches().size(), 1);
    ASSERT_EQ(SyncService::instance().pendingCount(), 1);

    const QString uploadUrl = server.origin() + QStringLiteral("/bucket/new");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", "new"}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    EXPECT_TRUE(runTask(AvatarService::instance().setPicture(picture("JPEG"))));
    // Replays whatever still waits. A removal left in the outbox would go out now, after the
    // picture's change, and undo it.
    runTask(SyncService::instance().syncNow());
    settle();
    const auto patches = profilePatches();
    // How many more changes were sent is left open; what counts is that the last one names the new
    // picture.
    ASSERT_GE(patches.size(), 2);
    EXPECT_EQ(json::str(patches.back().json(), {"avatar"}), server.apiBase() + QStringLiteral("/uploads/file?key=new"));
    EXPECT_EQ(SyncService::instance().pendingCount(), 0);
}

// A new picture whose upload fails before its change of the profile is queued goes up again with the account's
// next session, once; the server ends with it.
TEST_F(AvatarTest, APictureWhoseUploadFailedGoesUpWithTheNextSession) {
    signIn();
    settle();
    server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
    const QByteArray jpeg = picture("JPEG");
    // The upload stops at its first step, so no change of the profile reaches the outbox and only
    // the device knows about the picture.
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));
    EXPECT_TRUE(profilePatches().isEmpty());

    const QString uploadUrl = server.origin() + QStringLiteral("/bucket/again");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", "again"}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    // No picture is handed over: the service has to find the one still waiting by itself.
    EXPECT_TRUE(runTask(AvatarService::instance().resumeUpload()));
    settle();
    const auto puts = server.requestsTo(QStringLiteral("/bucket/again"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.front().body, jpeg);
    ASSERT_EQ(profilePatches().size(), 1);
    EXPECT_EQ(json::str(profilePatches().back().json(), {"avatar"}), server.apiBase() + QStringLiteral("/uploads/file?key=again"));
    // Nothing waits any more, so a second call reports false and sends no further change.
    EXPECT_FALSE(runTask(AvatarService::instance().resumeUpload()));
    EXPECT_EQ(profilePatches().size(), 1);
}

// The picture is removed while the server cannot take it (the removal waits), the network goes, and a new picture
// is picked, whose upload fails: the new picture takes the removal out of the outbox at once, and goes up when the
// network returns, not only at the next session. The server ends with the new picture, the device keeps it.
TEST_F(AvatarTest, ANewPictureWithdrawsAWaitingRemovalAndGoesUpWhenTheNetworkReturns) {
    (void)SyncService::instance();
    signIn();
    settle();
    store().setCustomAvatarData(AvatarService::toDataUri(picture("JPEG")));
    // Each PATCH fails until the route is replaced, so the removal cannot get through on its own.
    server.route("PATCH", "/user/profile", ScriptedResponse::json(503, Json{{"message", "down"}}));
    runTask(AvatarService::instance().removePicture());
    ASSERT_EQ(SyncService::instance().pendingCount(), 1);

    // The app is told that the network is gone before the pick; the later report that it is back
    // is the signal under test.
    ConnectivityService::instance().reportUnreachable();
    server.route("POST", "/uploads/presign", ScriptedResponse::dropped());
    // A PNG, so its bytes differ from the JPEG that was removed.
    const QByteArray newer = picture("PNG");
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(newer)));
    // The upload has failed, and still the removal is gone: it is withdrawn by the pick itself,
    // not by a successful upload.
    EXPECT_EQ(SyncService::instance().pendingCount(), 0);
    settle();

    const QString uploadUrl = server.origin() + QStringLiteral("/bucket/back");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", "back"}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    // Nothing below calls resumeUpload(), so the upload has to be set off by this report.
    ConnectivityService::instance().reportReachable();
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo(QStringLiteral("/bucket/back")).isEmpty(); }));
    // The count has been 0 since the removal was withdrawn and proves nothing alone, so the wait
    // also asks that no run is in progress.
    ASSERT_TRUE(waitUntil([&] { return SyncService::instance().pendingCount() == 0 && !SyncService::instance().isSyncing(); }));
    settle();
    const auto patches = profilePatches();
    ASSERT_FALSE(patches.isEmpty());
    EXPECT_EQ(json::str(patches.back().json(), {"avatar"}), server.apiBase() + QStringLiteral("/uploads/file?key=back"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/bucket/back")).front().body, newer);
    EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(newer));
}

// A picture whose upload failed goes up again at the next start, while the start's refresh of the profile brings
// the server's older picture (before the upload begins, or while it waits for its address): the refresh keeps the
// picture still going up, the picture is sent, and the device keeps it.
TEST_F(AvatarTest, APictureWaitingToGoUpOutlivesTheStartsProfileRefresh) {
    (void)SyncService::instance(); // the profile's rule for fetched users comes with the outbox
    signIn();
    settle();
    ScriptedResponse olderBytes = ScriptedResponse::text(200, picture("PNG"));
    olderBytes.contentType = "image/png";
    // The older picture can really be downloaded. A wrong download would therefore succeed and
    // replace the device's copy, where the checks at the end see it.
    server.route("GET", "/cdn/older.png", olderBytes);
    const Json user{{"id", "u1"}, {"name", "Riya Sharma"}, {"email", "riya@example.com"},
                    {"avatar", json::toStd(server.origin() + QStringLiteral("/cdn/older.png"))}};
    struct Case {
        const char* name;
        bool uploadWaitsForItsAddress;
    };
    // Both orders: the refresh is over before the upload starts, or it comes while the upload
    // waits for its presign answer.
    for (const Case c : {Case{"the refresh first", false}, Case{"the upload waiting for its address", true}}) {
        SCOPED_TRACE(c.name);
        // The number of PUTs is checked per round, so the first round's must not be counted again.
        server.clearRequests();
        server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
        QImage image(8, 8, QImage::Format_RGB32);
        // Another colour per round gives other bytes, so the first round's picture cannot pass for
        // the second's.
        image.fill(c.uploadWaitsForItsAddress ? Qt::blue : Qt::green);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        // Leaves the picture on the device with its upload still owed, as a run that ended in this
        // state would.
        EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));

        // The next start.
        server.route("GET", "/user/profile", ScriptedResponse::json(200, Json{{"user", user}}));
        ScriptedResponse presign = ScriptedResponse::json(
            200, Json{{"uploadUrl", json::toStd(server.origin() + QStringLiteral("/bucket/start"))}, {"key", "start"}});
        // Holding this answer keeps the upload at its first step while the refresh passes by.
        presign.held = c.uploadWaitsForItsAddress;
        server.route("POST", "/uploads/presign", presign);
        server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
        server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
        bool sent = false;
        if (c.uploadWaitsForItsAddress) {
            // Started but not awaited; its answer is released after the refresh.
            QCoro::Task<bool> resumed = AvatarService::instance().resumeUpload();
            // The upload must already be waiting at the server before the refresh begins, or this
            // round would repeat the first one's order.
            ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
            runTask(AuthService::instance().fetchCurrentUser());
            // Time for the refresh to bring a picture of its own (a download): none may land over the one going up.
            QTest::qWait(100);
            server.releaseHeld();
            sent = runTask(std::move(resumed));
        } else {
            runTask(AuthService::instance().fetchCurrentUser());
            settle();
            sent = runTask(AvatarService::instance().resumeUpload());
        }
        settle();
        EXPECT_TRUE(sent);
        const auto puts = server.requestsTo(QStringLiteral("/bucket/start"));
        ASSERT_EQ(puts.size(), 1);
        // The bytes are compared as well: an upload that reads the device's copy after a refresh
        // had replaced it would send the older picture.
        EXPECT_EQ(puts.front().body, jpeg);
        ASSERT_FALSE(profilePatches().isEmpty());
        EXPECT_EQ(json::str(profilePatches().back().json(), {"avatar"}), server.apiBase() + QStringLiteral("/uploads/file?key=start"));
        // Both places are checked, the stored copy and the session's user, since a refresh could
        // overwrite either.
        EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(jpeg));
        EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, AvatarService::toDataUri(jpeg));
    }
}

// The pull after a run brings the profile with the server's older picture while the new one waits to go up: the
// profile keeps the picture going up.
TEST_F(AvatarTest, ThePullKeepsAPictureWaitingToGoUp) {
    (void)SyncService::instance();
    signIn();
    settle();
    server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
    const QByteArray jpeg = picture("JPEG");
    // From here on the picture is the device's alone, waiting for its upload.
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));
    const Json user{{"id", "u1"}, {"name", "Riya Sharma"}, {"email", "riya@example.com"},
                    {"avatar", "https://cdn.example.test/older.png"}};
    // The pull's answer carries a whole user, and with it the address of the server's older
    // picture.
    server.route("GET", "/sync/pull", ScriptedResponse::json(200, Json{{"user", user}}));
    // The pull has to succeed, else the older picture was not brought and the checks below would
    // pass for nothing.
    EXPECT_TRUE(runTask(SyncService::instance().pull().pullServerData()));
    settle();
    EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, AvatarService::toDataUri(jpeg));
    EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(jpeg));
}

// A new picture is picked and, in the same visit, the profile's texts are saved: the answer to that save names the
// server's older picture. The picture picked still goes up (now, or once its upload is tried again) and the device
// keeps it: the answer to another change of the profile does not take its place.
TEST_F(AvatarTest, APictureWaitingToGoUpOutlivesTheAnswerOfAProfileSave) {
    (void)SyncService::instance();
    signIn();
    settle();
    ScriptedResponse olderBytes = ScriptedResponse::text(200, picture("PNG"));
    olderBytes.contentType = "image/png";
    // Downloadable, so a save's answer that was taken at its word would replace the device's copy.
    server.route("GET", "/cdn/older.png", olderBytes);
    const std::string older = json::toStd(server.origin() + QStringLiteral("/cdn/older.png"));
    // The server's profile: the texts it was sent, the picture it holds.
    server.route("PATCH", "/user/profile", [older](const RecordedRequest& r) {
        // Answers by what the change contains. One that names an avatar gets an empty object; one
        // with texts gets them back together with the older picture, so it is the save of the
        // texts that brings the older address in.
        const Json body = r.json();
        if (body.contains("avatar")) return ScriptedResponse::json(200, Json::object());
        return ScriptedResponse::json(200, Json{{"user", Json{{"id", "u1"}, {"name", body.value("name", "")},
                                                              {"bio", body.value("bio", "")},
                                                              {"email", "riya@example.com"}, {"avatar", older}}}});
    });
    struct Case {
        const char* name;
        bool savedWhileTheBytesGoUp; // else once the upload failed, before it is tried again
    };
    for (const Case c : {Case{"while its bytes go up", true}, Case{"after its upload failed", false}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        QImage image(8, 8, QImage::Format_RGB32);
        // Different bytes per round, so a picture left over from the first cannot satisfy the
        // second.
        image.fill(c.savedWhileTheBytesGoUp ? Qt::blue : Qt::green);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        // A key of its own for each round also gives each its own upload path and picture address.
        const QString key = c.savedWhileTheBytesGoUp ? QStringLiteral("up") : QStringLiteral("again");
        server.route("POST", "/uploads/presign",
                     ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(server.origin() + QStringLiteral("/bucket/") + key)},
                                                      {"key", json::toStd(key)}}));
        ScriptedResponse put = c.savedWhileTheBytesGoUp ? ScriptedResponse::empty(200) : ScriptedResponse::empty(503);
        // In the first round the PUT is held: the presign step is over, and the picture stays on
        // its way until the save has been answered.
        put.held = c.savedWhileTheBytesGoUp;
        server.route("PUT", "/bucket/*", put);

        bool sent = false;
        if (c.savedWhileTheBytesGoUp) {
            QCoro::Task<bool> picking = AvatarService::instance().setPicture(jpeg);
            // The one held request is the PUT, since the presign answer is not held back in this
            // test.
            ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
            runTask(ProfileService::instance().saveProfile(QStringLiteral("Riya Sharma"), QStringLiteral("Physics first"),
                                                           QString(), {}));
            // Time for the answer to bring a picture of its own (a download): none may land over the one going up.
            QTest::qWait(100);
            server.releaseHeld();
            sent = runTask(std::move(picking));
        } else {
            // The storage answers 503, so the picture stays behind and the save comes between this
            // try and the next.
            EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));
            runTask(ProfileService::instance().saveProfile(QStringLiteral("Riya Sharma"), QStringLiteral("Physics first"),
                                                           QString(), {}));
            QTest::qWait(100);
            settle();
            // The storage takes the bytes from now on; the second try is made by resumeUpload().
            server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
            sent = runTask(AvatarService::instance().resumeUpload());
        }
        settle();
        EXPECT_TRUE(sent);
        const auto puts = server.requestsTo(QStringLiteral("/bucket/") + key);
        // Not compared with 1: in the second round the failed PUT went to the same path, so there
        // are at least two, and the last one is the one that succeeded.
        ASSERT_FALSE(puts.isEmpty());
        EXPECT_EQ(puts.back().body, jpeg) << "the picture sent is not the one picked";
        // Searched for among the changes rather than expected at a fixed place, because the save
        // of the texts is a PATCH of the profile too.
        bool pictureChanged = false;
        for (const RecordedRequest& r : profilePatches())
            if (json::str(r.json(), {"avatar"}) == server.apiBase() + QStringLiteral("/uploads/file?key=") + key) pictureChanged = true;
        EXPECT_TRUE(pictureChanged) << "the profile never names the picture picked";
        EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(jpeg));
    }
}

// One later change to set against an upload still under way. The name also becomes part of the
// test's name.
struct LaterAvatarChange {
    const char* name;
    bool removes; // else a newer picture is set
};

// Adds a parameter to the avatar fixture, so its helpers can be used in the test that runs once
// per later change.
class AvatarLaterChangeTest : public AvatarTest, public ::testing::WithParamInterface<LaterAvatarChange> {};

// A picture whose upload is slow; meanwhile the picture is removed, or a newer one set and uploaded: the older
// picture's change of the profile, once its bytes are up, does not land over the newer change, on the server or on
// the device.
TEST_P(AvatarLaterChangeTest, AnOlderPictureStillUploadingDoesNotLandOverIt) {
    const LaterAvatarChange& c = GetParam();
    signIn();
    settle();
    // The older picture's presign answer, held so that its upload is overtaken.
    ScriptedResponse slow =
        ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(server.origin() + QStringLiteral("/bucket/old"))}, {"key", "old"}});
    slow.held = true;
    // Queued for a single request and used before the route, so the first presign gets the key
    // "old" and a later one gets "new" without waiting.
    server.enqueue("POST", "/uploads/presign", slow);
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(server.origin() + QStringLiteral("/bucket/new"))}, {"key", "new"}}));
    server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));

    QCoro::Task<bool> older = AvatarService::instance().setPicture(picture("JPEG"));
    // The older upload must have taken the queued answer before the later change starts; otherwise
    // the newer picture could receive it.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // PNG against the older JPEG, so the stored copies can be told apart.
    const QByteArray newer = picture("PNG");
    if (c.removes)
        runTask(AvatarService::instance().removePicture());
    else
        EXPECT_TRUE(runTask(AvatarService::instance().setPicture(newer)));
    // Only now can the older upload go on, with the later change already made.
    server.releaseHeld();
    // Its result is not checked: what counts is the state at the end, whatever the overtaken
    // upload reports.
    runTask(std::move(older));
    // Sends what may still wait in the outbox, so that a leftover change of the older picture
    // would show up as the last one.
    runTask(SyncService::instance().syncNow());
    settle();

    const auto patches = profilePatches();
    ASSERT_FALSE(patches.isEmpty());
    const Json last = patches.back().json();
    if (c.removes) {
        // A removal is an "avatar" that is present and null. A missing field would leave the
        // server's picture as it is.
        EXPECT_TRUE(last.contains("avatar") && last["avatar"].is_null()) << last.dump();
        EXPECT_FALSE(store().getCustomAvatarData().has_value());
    } else {
        EXPECT_EQ(json::str(last, {"avatar"}).toStdString(),
                  (server.apiBase() + QStringLiteral("/uploads/file?key=new")).toStdString());
        EXPECT_TRUE(store().getCustomAvatarData() == AvatarService::toDataUri(newer));
    }
    // Nothing is left that a later run could still put over the newer change.
    EXPECT_EQ(SyncService::instance().pendingCount(), 0);
}

// The names carry no spaces because GoogleTest accepts only letters, digits and underscores in the
// name of a parameterized test.
INSTANTIATE_TEST_SUITE_P(Changes, AvatarLaterChangeTest,
                         ::testing::Values(LaterAvatarChange{"Removed", true}, LaterAvatarChange{"NewerPicture", false}),
                         [](const ::testing::TestParamInfo<LaterAvatarChange>& info) { return info.param.name; });

// A picture whose upload failed is still the account's change after its session ended: signed out (and another
// account on the device meanwhile, or not), the account's next session sends it, and the server ends with it.
TEST_F(AvatarTest, APictureWhoseUploadFailedOutlivesTheSessionsEnd) {
    struct Case {
        const char* name;
        bool anotherAccountBetween;
    };
    for (const Case c : {Case{"signed out, then in again", false}, Case{"another account between", true}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The account that owns the picture; the same sign-in below brings it back.
        signIn();
        settle();
        server.route("POST", "/auth/logout", ScriptedResponse::json(200, Json::object()));
        server.route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
        const QByteArray jpeg = picture("JPEG");
        // Fails at the presign step, so the change is still owed when the session ends.
        EXPECT_FALSE(runTask(AvatarService::instance().setPicture(jpeg)));
        runTask(AuthService::instance().logout());
        if (c.anotherAccountBetween) {
            // The second account's session is restored from the store, with its own token.
            store().setAccessToken(QStringLiteral("token-2"));
            store().setUserData(Json{{"id", "u2"}, {"name", "Kabir Das"}, {"email", "kabir@example.com"}});
            AuthService::instance().restoreCachedSession();
            // The first account's waiting picture must not be visible to the second.
            EXPECT_FALSE(store().getCustomAvatarData().has_value());
            // For this account nothing waits, so no upload starts. Otherwise the first account's
            // picture would go up as the second's.
            EXPECT_FALSE(runTask(AvatarService::instance().resumeUpload()));
            settle();
            runTask(AuthService::instance().logout());
        }
        signIn();
        settle();

        const QString uploadUrl = server.origin() + QStringLiteral("/bucket/later");
        server.route("POST", "/uploads/presign",
                     ScriptedResponse::json(200, Json{{"uploadUrl", json::toStd(uploadUrl)}, {"key", "later"}}));
        server.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
        server.route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
        EXPECT_TRUE(runTask(AvatarService::instance().resumeUpload()));
        settle();
        const auto puts = server.requestsTo(QStringLiteral("/bucket/later"));
        // One PUT in the whole round: the upload was neither lost with the session nor sent twice.
        ASSERT_EQ(puts.size(), 1);
        EXPECT_EQ(puts.front().body, jpeg);
        ASSERT_EQ(profilePatches().size(), 1);
        // The token is the first account's, so the picture lands in the right profile even after
        // another account was in between.
        EXPECT_EQ(profilePatches().front().header("Authorization").value_or(QByteArray()), QByteArray("Bearer token-1"));
        EXPECT_EQ(json::str(profilePatches().back().json(), {"avatar"}),
                  server.apiBase() + QStringLiteral("/uploads/file?key=later"));
        EXPECT_EQ(store().getCustomAvatarData().value_or(QString()), AvatarService::toDataUri(jpeg));
        // Ends the session so that the next round starts signed out.
        runTask(AuthService::instance().logout());
    }
}

TEST_F(AvatarTest, RemovalClearsTheDeviceCopyAndTellsTheServer) {
    signIn();
    store().setCustomAvatarData(AvatarService::toDataUri(picture("JPEG")));
    // The server refuses the change, which shows that the device's copy is cleared without waiting
    // for a success.
    server.route("PATCH", "/user/profile", ScriptedResponse::json(503, Json{{"message", "down"}}));
    runTask(AvatarService::instance().removePicture());
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
    // The session's user loses the picture as well, or the app would go on showing it until the
    // next refresh.
    EXPECT_TRUE(AuthService::instance().currentUser()->avatarUrl.isEmpty());
    const auto patch = profilePatches();
    ASSERT_EQ(patch.size(), 1);
    // Accepts a missing "avatar" as well as a null one; the check after it rules out the missing
    // field, so together they ask for an explicit null.
    EXPECT_TRUE(json::find(patch.first().json(), {"avatar"}) == nullptr ||
                patch.first().json()["avatar"].is_null());
    EXPECT_TRUE(patch.first().json().contains("avatar"));
}
} // namespace
