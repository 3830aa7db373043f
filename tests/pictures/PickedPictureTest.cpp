// Pictures the user picks: checked as every picture from outside before any decode, refused in plain words, or
// decoded within the check's bounds and written again as JPEG at the size asked for.
#include "PictureFixtures.h"

#include "TaskRunner.h"
#include "core/Worker.h"
#include "widgets/common/PickedPicture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pictures_test;

namespace {

TEST(PickedPictureTest, APickIsRefusedInPlainWordsOrPreparedWithinItsSize) {
    const QList<uchar> ycc420{0x22, 0x11, 0x11};
    const QByteArray photo = encoded(filled(2400, 1600, qRgb(90, 20, 200)), "jpeg");
    const QString heavy = QStringLiteral("The picture is saved in a form too heavy to open safely");
    const QString broken = QStringLiteral("The picture is damaged or incomplete");
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;   // of the JPEG written, when it is prepared
        QString told; // when it is refused
    };
    const Case cases[] = {
        {"a photo", photo, QSize(1920, 1280), {}},
        {"a PNG", encoded(filled(300, 200, qRgb(9, 9, 9)), "png"), QSize(300, 200), {}},
        {"progressive with many scans", manyScans(6000, 6000, 1000), {}, heavy},
        {"one scan of part of its frame at the pixel cap", oneScan(6324, 6324, {0x11, 0x11, 0x11}, {1}), {}, heavy},
        {"one scan of part of its frame, colour at half resolution, at the pixel cap", oneScan(7300, 5479, ycc420, {1}),
         QSize(1920, 1441), {}},
        {"all four components at the pixel cap", oneScan(6324, 6324, {0x11, 0x11, 0x11, 0x11}, {1, 2, 3, 4}),
         QSize(1920, 1920), {}},
        {"over the pixel cap", sketch(0xC0, 8000, 6000, {0x11}), {}, QStringLiteral("The picture is larger than 40 megapixels")},
        {"scans behind a reserved marker", hiddenScans(0x02, true, 400), {}, broken},
        {"a JPEG cut short", photo.left(photo.size() / 2), {}, broken},
        {"another format", encoded(filled(32, 32, qRgb(200, 10, 10)), "bmp"), {}, QStringLiteral("Only PNG and JPEG pictures can be used")},
        {"no picture", QByteArray("hello"), {}, QStringLiteral("Only PNG and JPEG pictures can be used")},
    };
    const picked_picture::Options options{80, 1920, QSize(48, 48)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picked_picture::refusalText(c.bytes), c.told.isEmpty() ? broken : c.told);
        try {
            const picked_picture::Prepared prepared = testing_support::runTask(picked_picture::prepareLater(c.bytes, options));
            EXPECT_TRUE(c.told.isEmpty());
            EXPECT_TRUE(prepared.jpeg.startsWith(QByteArray::fromHex("FFD8FF")));
            EXPECT_EQ(QImage::fromData(prepared.jpeg, "JPEG").size(), c.size);
            // The preview covers the pixels asked for, never more than needed.
            EXPECT_EQ(qMin(prepared.preview.width(), prepared.preview.height()), qMin(48, qMin(c.size.width(), c.size.height())));
        } catch (const picked_picture::Refused& refused) {
            EXPECT_EQ(QString::fromUtf8(refused.what()), c.told);
        }
    }
}

// A FIFO named like a picture never ends, nor does a device: each is refused at once, from what was opened, and
// picks of them waiting on the shared workers would leave the app's other off-thread work waiting for good.
TEST(PickedPictureTest, APickThatIsNoRegularFileIsRefusedAtOnceAndHoldsNoWorker) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("photo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = QStringLiteral("/dev/zero");
    // What each pick ended with, kept beyond the test should one never end.
    struct Ended {
        int count = 0;
        QStringList told;
    };
    const auto ended = std::make_shared<Ended>();
    const auto pick = [](QString path, std::shared_ptr<Ended> ended) -> QCoro::Task<> {
        try {
            QCoro::Task<picked_picture::Prepared> preparing =
                picked_picture::prepareFileLater(path, 64 * 1024 * 1024, picked_picture::Options{});
            co_await std::move(preparing);
            ended->told << QStringLiteral("prepared");
        } catch (const std::exception& e) {
            ended->told << QString::fromUtf8(e.what());
        }
        ++ended->count;
    };
    // Two of each, more than the shared pool has threads.
    for (const QString& path : {fifo, fifo, device, device}) pick(path, ended);

    const auto other = std::make_shared<bool>(false);
    [](std::shared_ptr<bool> done) -> QCoro::Task<> {
        QCoro::Task<int> job = worker::run([] { return 7; });
        *done = co_await std::move(job) == 7;
    }(other);
    EXPECT_TRUE(testing_support::waitUntil([&] { return *other; }));
    EXPECT_TRUE(testing_support::waitUntil([&] { return ended->count == 4; }));
    EXPECT_EQ(ended->told, QStringList(4, QStringLiteral("Only a picture file can be used")));

    // Should a read still wait on the FIFO, a writer that comes and goes ends it.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    testing_support::waitUntil([&] { return ended->count == 4; });
}

} // namespace
