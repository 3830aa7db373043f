// The notes page's photos offscreen: a card's inline photo is decoded at the size it is drawn, only once for a
// filter, a search letter or a return, again when the photo changed, and a picture that cannot be read shows the
// broken-picture mark.
#include "sync/SyncFixture.h"

#include "screens/notes/NotesScreen.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLineEdit>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// A photo as the editor attaches it (1600 x 1200 JPEG) in one colour, as a "data:" address; made once a colour.
QString photoCardAddress(QRgb colour) {
    // Encoding a 1600 x 1200 JPEG is slow beside a hash lookup, so the address is kept for the
    // life of the test program and shared by the tests in this file.
    static QHash<QRgb, QString> made;
    if (const auto it = made.constFind(colour); it != made.cend()) return *it;
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(photo);
    return *made.insert(colour, QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(buffer.data().toBase64()));
}

// The attachment id follows from the note id ("a" gives "photo_a"), and the update time is fixed.
// Two calls with the same id and title but different addresses therefore differ in the address
// alone, which is what the changed-photo test needs.
Json photoCardNote(const char* id, const char* title, const QString& address) {
    return Json{{"id", id},
                {"title", title},
                {"content", "the board after class"},
                {"updatedAt", "2025-03-07T10:00:00.000Z"},
                {"attachments", Json::array({Json{{"id", std::string("photo_") + id},
                                                  {"name", "board.jpg"},
                                                  {"url", address.toStdString()},
                                                  {"type", "image"},
                                                  {"mimeType", "image/jpeg"}}})}};
}

class NotesScreenPhotoTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // The thumbnail store is one object for the whole process, so it is emptied here and again
        // in TearDown to keep a decode count from depending on the test that ran before.
        NoteThumbnails::instance().clear();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1000, 900);
        navigator->show();
        server->route("GET", "/notes/folders", ScriptedResponse::json(200, Json::array()));
    }
    void TearDown() override {
        // The order matters: the page goes first so that it asks for no more thumbnails, then the
        // decodes under way run out, and only then is the store emptied. Clearing earlier could
        // let a late decode leave its picture for the next test.
        navigator.reset();
        waitUntil([] { return NoteThumbnails::instance().pendingCount() == 0; });
        NoteThumbnails::instance().clear();
        SyncFixture::TearDown();
    }

    void serve(const Json& notes) { server->route("GET", "/notes", ScriptedResponse::json(200, notes)); }

    // Call serve() first with at least one note: the wait wants a non-empty list, so an empty one
    // would run into the timeout and fail here. The page becomes the navigator's root and `screen`
    // points at the newest one.
    NotesScreen& open() {
        screen = new NotesScreen();
        navigator->setRoot(screen);
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && !screen->notes().isEmpty(); }));
        return *screen;
    }

    // Pending events run first because cards just added to a shown page become visible on the next
    // turn. Visibility is asked relative to the navigator, so pictures in a hidden view are left
    // out.
    QList<NotePicture*> pictures() const {
        QCoreApplication::processEvents();
        QList<NotePicture*> out;
        for (NotePicture* p : navigator->findChildren<NotePicture*>())
            if (p->isVisibleTo(navigator.get())) out << p;
        return out;
    }
    // Every picture in view is drawn from its thumbnail of its present size (or has failed).
    bool picturesSettled() const {
        const QList<NotePicture*> shown = pictures();
        // No pictures counts as not settled; otherwise a wait could end before the cards are
        // built.
        if (shown.isEmpty()) return false;
        for (NotePicture* p : shown)
            if (!p->settled()) return false;
        return NoteThumbnails::instance().pendingCount() == 0;
    }

    std::unique_ptr<Navigator> navigator;
    NotesScreen* screen = nullptr;
};

TEST_F(NotesScreenPhotoTest, ACardsPhotoIsDecodedNoLargerThanItIsDrawn) {
    serve(Json::array({photoCardNote("a", "Board one", photoCardAddress(qRgb(200, 30, 30))),
                       photoCardNote("b", "Board two", photoCardAddress(qRgb(30, 30, 200)))}));
    NotesScreen& page = open();
    for (const bool grid : {true, false}) {
        page.setGridView(grid);
        ASSERT_TRUE(waitUntil([&] { return picturesSettled(); })) << (grid ? "grid" : "list");
        ASSERT_EQ(pictures().size(), 2);
        for (NotePicture* p : pictures()) {
            // The widget's size is in logical pixels and the thumbnail's in device pixels. A box
            // of 200 x 100 at a ratio of 2 must get about 400 x 200, and the one pixel of slack
            // below allows for rounding.
            const QSize drawn = (QSizeF(p->size()) * p->devicePixelRatioF()).toSize();
            ASSERT_FALSE(p->thumbnail().isNull()) << (grid ? "grid" : "list");
            EXPECT_LE(p->thumbnail().width(), drawn.width() + 1) << (grid ? "grid" : "list");
            EXPECT_LE(p->thumbnail().height(), drawn.height() + 1) << (grid ? "grid" : "list");
            EXPECT_GE(p->thumbnail().width(), drawn.width() - 1) << "filled, not letter-boxed";
        }
    }
    // The crop keeps the picture's middle and its colour.
    for (NotePicture* p : pictures()) {
        // One check serves both photos: red (200, 30, 30) and blue (30, 30, 200) each have 200 as
        // the larger of the two channels and 30 in green. Wide limits are used because JPEG does
        // not keep colours exactly.
        const QRgb middle = p->thumbnail().pixel(p->thumbnail().width() / 2, p->thumbnail().height() / 2);
        EXPECT_GT(qMax(qRed(middle), qBlue(middle)), 150);
        EXPECT_LT(qGreen(middle), 100);
    }
}

TEST_F(NotesScreenPhotoTest, AFilterASearchLetterAndAReturnDrawKeptThumbnails) {
    serve(Json::array({photoCardNote("a", "Rivers", photoCardAddress(qRgb(200, 30, 30))),
                       photoCardNote("b", "Rocks", photoCardAddress(qRgb(30, 30, 200)))}));
    // The count is compared as a difference, so the test does not rely on it starting at zero.
    const int before = NoteThumbnails::instance().decodeCount();
    open();
    ASSERT_TRUE(waitUntil([&] { return picturesSettled(); }));
    const int decoded = NoteThumbnails::instance().decodeCount();
    EXPECT_EQ(decoded - before, 2);

    auto* search = navigator->findChild<QLineEdit*>(QStringLiteral("notesSearch"));
    ASSERT_NE(search, nullptr);
    // Both titles, Rivers and Rocks, contain the letter, so both cards stay and both pictures must
    // be drawn again.
    QTest::keyClick(search, Qt::Key_R);
    // The rebuilt cards have their pictures in their first paint.
    for (NotePicture* p : pictures()) {
        // repaint() paints at once instead of queuing a paint, and the checks follow without a
        // wait for a decode.
        p->repaint();
        EXPECT_TRUE(p->settled());
        EXPECT_FALSE(p->thumbnail().isNull());
    }
    search->clear();
    // A plain widget takes the notes page's place, so the open() below stands for a return with a
    // newly built page. The count must still be the one from the first showing.
    navigator->setRoot(new QWidget());
    open();
    ASSERT_TRUE(waitUntil([&] { return picturesSettled(); }));
    EXPECT_EQ(NoteThumbnails::instance().decodeCount(), decoded);
}

TEST_F(NotesScreenPhotoTest, APhotoThatChangedIsDecodedAgain) {
    serve(Json::array({photoCardNote("a", "Board", photoCardAddress(qRgb(200, 30, 30)))}));
    NotesScreen& page = open();
    ASSERT_TRUE(waitUntil([&] { return picturesSettled(); }));
    // The photo is one colour, so a point near the corner is enough to tell which photo is drawn.
    EXPECT_GT(qRed(pictures().first()->thumbnail().pixel(2, 2)), 150);
    const int decoded = NoteThumbnails::instance().decodeCount();

    // The same attachment now holds another photo.
    serve(Json::array({photoCardNote("a", "Board", photoCardAddress(qRgb(30, 30, 200)))}));
    // The load runs on the page already open, so the same screen has to notice that the address
    // behind "photo_a" is different.
    testing_support::runTask(page._load());
    // A failed picture is settled too, so the thumbnail is also required before it is read below.
    ASSERT_TRUE(waitUntil([&] { return picturesSettled() && !pictures().first()->thumbnail().isNull(); }));
    const QImage now = pictures().first()->thumbnail();
    EXPECT_GT(qBlue(now.pixel(2, 2)), 150);
    EXPECT_LT(qRed(now.pixel(2, 2)), 100);
    EXPECT_EQ(NoteThumbnails::instance().decodeCount(), decoded + 1);
}

TEST_F(NotesScreenPhotoTest, AnUnreadablePhotoShowsTheBrokenPictureMark) {
    // Each description doubles as note id and title, which keeps the four notes and their
    // attachments distinct. In the last case the address prefix takes 23 of the 40 characters,
    // leaving 17 of Base64, or 12 whole bytes: the start of a JPEG with no image in it.
    const struct {
        const char* what;
        QString address;
    } cases[] = {
        {"bytes that are no picture", QStringLiteral("data:image/jpeg;base64,AAAA")},
        {"text that is no Base64", QStringLiteral("data:image/jpeg;base64,@@@@")},
        {"no bytes at all", QStringLiteral("data:image/jpeg;base64,")},
        {"a JPEG cut short", photoCardAddress(qRgb(10, 200, 10)).left(40)},
    };
    Json notes = Json::array();
    for (const auto& c : cases) notes.push_back(photoCardNote(c.what, c.what, c.address));
    serve(notes);
    NotesScreen& page = open();
    page.setGridView(false);
    ASSERT_TRUE(waitUntil([&] { return picturesSettled(); }));
    ASSERT_EQ(pictures().size(), int(std::size(cases)));
    for (NotePicture* p : pictures()) {
        EXPECT_TRUE(p->failed());
        // The mark is drawn in the middle of an otherwise empty box.
        const QImage drawn = p->grab().toImage();
        bool marked = false;
        // Only the middle third is searched, for a pixel unlike the top left corner. In a 90 x 60
        // box that is x from 30 to 59 and y from 20 to 39, and both loops stop at the first
        // difference.
        for (int y = drawn.height() / 3; y < drawn.height() * 2 / 3 && !marked; ++y)
            for (int x = drawn.width() / 3; x < drawn.width() * 2 / 3 && !marked; ++x)
                marked = drawn.pixel(x, y) != drawn.pixel(0, 0);
        EXPECT_TRUE(marked);
    }
}

} // namespace
