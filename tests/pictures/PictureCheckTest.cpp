// Pictures from outside: their bytes are checked before any decoder sees them, hostile ones are refused at once
// (and kept as refused), an ordinary one is never held up by them, and the decoder's end never waits on a decode.
#include "PictureFixtures.h"

#include "core/PictureCheck.h"
#include "TaskRunner.h"
#include "widgets/common/PictureDecoder.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace pictures_test;
using testing_support::waitUntil;

namespace {

// A hang guard, far above what a refusal takes and far below what the decodes these pictures cause take.
constexpr int kHangGuardMs = 1500;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray bmp() { return encoded(filled(32, 32, qRgb(200, 10, 10)), "bmp"); }

QByteArray pngClaiming(int width, int height) {
    QByteArray bytes = encoded(filled(8, 8, qRgb(1, 2, 3)), "png");
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = char(quint32(width) >> (24 - 8 * i));
        bytes[20 + i] = char(quint32(height) >> (24 - 8 * i));
    }
    return bytes;
}

TEST(PictureCheckTest, WhatPassesAndWhatIsRefused) {
    const QByteArray photo = jpeg(1600, 1200);
    const QByteArray progressive = jpeg(1600, 1200, true);
    const QByteArray png = encoded(filled(300, 200, qRgb(9, 9, 9)), "png");
    const QList<uchar> ycc420{0x22, 0x11, 0x11};
    const QList<uchar> cmyk{0x11, 0x11, 0x11, 0x11};
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QSize> size; // none: refused
    };
    const Case cases[] = {
        {"a photo as the app writes it", photo, QSize(1600, 1200)},
        {"a progressive photo", progressive, QSize(1600, 1200)},
        {"a PNG", png, QSize(300, 200)},
        // The largest a user's own photo may be: at the pixel cap, progressive, colour at half resolution.
        {"progressive 4:2:0 at the pixel cap", sketch(0xC2, 7300, 5479, ycc420, 10), QSize(7300, 5479)},
        {"one-scan CMYK at the pixel cap", sketch(0xC0, 6324, 6324, cmyk), QSize(6324, 6324)},
        {"as many scans as allowed", sketch(0xC0, 64, 64, {0x11}, 32), QSize(64, 64)},
        // Hostile.
        {"progressive CMYK at the pixel cap", sketch(0xC2, 6324, 6324, cmyk), std::nullopt},
        {"progressive at full resolution at the pixel cap", fullResolution(6324, 6324), std::nullopt},
        {"a thousand empty scans", manyScans(6000, 6000, 1000), std::nullopt},
        {"one scan too many", sketch(0xC0, 64, 64, {0x11}, 33), std::nullopt},
        {"over the pixel cap", sketch(0xC0, 8000, 6000, {0x11}), std::nullopt},
        {"a JPEG cut in its scan", photo.left(photo.size() / 2), std::nullopt},
        {"a JPEG without its end", photo.chopped(2), std::nullopt},
        {"arithmetic coding", sketch(0xC9, 64, 64, {0x11}), std::nullopt},
        {"lossless", sketch(0xC3, 64, 64, {0x11}), std::nullopt},
        {"no frame before the scan", QByteArray::fromHex("FFD8") + dcScan() + QByteArray::fromHex("FFD9"), std::nullopt},
        {"a PNG cut short", png.left(png.size() - 20), std::nullopt},
        {"a PNG over the pixel cap", pngClaiming(10000, 10000), std::nullopt},
        {"another format", bmp(), std::nullopt},
        {"no picture", QByteArray("hello"), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = picture::check(c.bytes);
        ASSERT_EQ(checked.has_value(), c.size.has_value());
        if (!checked) continue;
        EXPECT_EQ(checked->size, *c.size);
        EXPECT_LE(checked->bufferBytes, picture::Limits{}.maxBufferBytes);
    }
    // The multi-scan buffer is what the decoder keeps: 2 bytes a sample of every component.
    EXPECT_EQ(picture::check(sketch(0xC2, 800, 800, cmyk))->bufferBytes, 800LL * 800 * 4 * 2);
    EXPECT_EQ(picture::check(sketch(0xC2, 800, 800, ycc420))->bufferBytes, 800LL * 800 * 3 / 2 * 2);
    EXPECT_EQ(picture::check(photo)->bufferBytes, 0);
}

// Each hostile picture, as a note's "data:" address, is refused within a moment; each ordinary one is drawn.
TEST(PictureCheckTest, HostileNotePhotosAreRefusedAtOnce) {
    const QByteArray photo = jpeg(1600, 1200);
    struct Case {
        const char* name;
        QString address;
        bool drawn;
    };
    const Case cases[] = {
        {"a photo", dataAddress(photo), true},
        {"a PNG", dataAddress(encoded(filled(400, 300, qRgb(0, 0, 255)), "png"), "image/png"), true},
        {"many empty scans", dataAddress(manyScans(6000, 6000, 2000)), false},
        {"progressive at full resolution at the pixel cap", dataAddress(fullResolution(6324, 6324)), false},
        {"a truncated JPEG", dataAddress(photo.left(photo.size() * 2 / 3)), false},
        {"another format behind a JPEG address", dataAddress(bmp()), false},
    };
    ASSERT_FALSE(QImage::fromData(bmp()).isNull()); // a decoder for it is installed
    const long peakBefore = peakKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const auto image = NoteThumbnails::decode(c.address, QSize(116, 116));
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_EQ(image.has_value(), c.drawn);
        if (image) {
            EXPECT_EQ(image->size(), QSize(116, 116));
        }
    }
    // None of them took the process's peak of memory up by as much as the limit of one decode.
    EXPECT_LT(peakKiB() - peakBefore, picture::Limits{}.maxBufferBytes / 1024);
}

TEST(PictureCheckTest, AnOrdinaryPhotoAskedForAfterTwoHostileOnesIsDrawnAtOnce) {
    NoteThumbnails& thumbnails = NoteThumbnails::instance();
    thumbnails.clear();
    const QSize pixels(116, 116);
    const QString hostile[] = {dataAddress(manyScans(6000, 6000, 3000)), dataAddress(manyScans(6100, 6000, 3000))};
    const QString ordinary = dataAddress(jpeg(1600, 1200));
    QStringList keys;
    for (const QString& address : {hostile[0], hostile[1], ordinary}) {
        keys << NoteThumbnails::keyFor(NoteThumbnails::photoKey(QStringLiteral("a%1").arg(keys.size()), address), pixels);
        thumbnails.request(keys.last(), address, pixels);
    }
    ASSERT_TRUE(waitUntil([&] { return thumbnails.find(keys[2]).has_value(); }, kHangGuardMs));
    EXPECT_FALSE(thumbnails.find(keys[2])->failed());
    ASSERT_TRUE(waitUntil([&] { return thumbnails.pendingCount() == 0; }, kHangGuardMs));
    // The refusals are kept: asking again decodes nothing.
    const int decodes = thumbnails.decodeCount();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(thumbnails.find(keys[i]).has_value());
        EXPECT_TRUE(thumbnails.find(keys[i])->failed());
        thumbnails.request(keys[i], hostile[i], pixels);
    }
    EXPECT_EQ(thumbnails.pendingCount(), 0);
    EXPECT_EQ(thumbnails.decodeCount(), decodes);
    thumbnails.clear();
}

// The app's end: destroying the decoder with decodes on their way returns at once, and what was still running
// delivers to nothing when it ends.
TEST(PictureCheckTest, DestroyingTheDecoderNeverWaitsOnADecode) {
    auto decoder = std::make_unique<PictureDecoder>();
    QObject receiver;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto running = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<int>>(0);
    int delivered = 0;
    for (int i = 0; i < 4; ++i) {
        decoder->run(
            &receiver,
            [release, running, ended](const std::atomic<bool>&) {
                ++*running;
                // A decode that does not end until it is let go (bounded so that a failing test still ends).
                for (int waited = 0; !*release && waited < 20000; waited += 5) QThread::msleep(5);
                ++*ended;
                return PictureDecoder::Decoded{filled(4, 4, qRgb(1, 1, 1)), QSize(4, 4)};
            },
            [&delivered](const PictureDecoder::Decoded&) { ++delivered; });
    }
    ASSERT_TRUE(waitUntil([&] { return *running == 2; }, kHangGuardMs)); // both decoding threads are busy
    QElapsedTimer clock;
    clock.start();
    decoder.reset();
    EXPECT_LT(clock.elapsed(), PictureDecoder::kQuitWaitMs + kHangGuardMs);
    *release = true;
    ASSERT_TRUE(waitUntil([&] { return *ended == 2; }, kHangGuardMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(*running, 2); // the two still queued never started
    EXPECT_EQ(delivered, 0);
}

// A decode that is called off stops reading: nothing is delivered from it.
TEST(PictureCheckTest, ACalledOffDecodeGivesNothing) {
    const QByteArray photo = jpeg(640, 480);
    std::atomic<bool> cancelled{false};
    EXPECT_FALSE(PictureDecoder::decode(photo, {}, PictureDecoder::Fit::Whole, &cancelled).image.isNull());
    cancelled = true;
    EXPECT_TRUE(PictureDecoder::decode(photo, {}, PictureDecoder::Fit::Whole, &cancelled).image.isNull());
}

} // namespace
