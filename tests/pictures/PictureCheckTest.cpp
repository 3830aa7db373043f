// Pictures from outside: their bytes are checked before any decoder sees them, hostile ones are refused at once
// (and kept as refused), an ordinary one is never held up by them, and the decoder's end never waits on a decode.
#include "PictureFixtures.h"

#include "core/PictureCheck.h"
#include "core/StoppableDevice.h"
#include "ResidentPeak.h"
#include "TaskRunner.h"
#include "widgets/common/PictureDecoder.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QImageReader>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

using namespace pictures_test;
using testing_support::ResidentPeak;
using testing_support::waitUntil;

namespace {

// A hang guard, far above what a refusal takes and far below what the decodes these pictures cause take.
constexpr int kHangGuardMs = 1500;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Only markers, as sketch(), with one scan per entry of `scans`: the components it codes, a bit each.
QByteArray scripted(int width, int height, const QList<uchar>& sampling, const QList<int>& scans) {
    QByteArray out = QByteArray::fromHex("FFD8") + pictures_test::frame(0xC2, width, height, sampling);
    for (const int components : scans) {
        QByteArray header;
        for (int id = 1; id <= 4; ++id)
            if (components & (1 << (id - 1))) header += char(id), header += char(0);
        header.prepend(char(header.size() / 2));
        out += pictures_test::segment(0xDA, header + QByteArray::fromHex("003F00")) + QByteArray::fromHex("1234");
    }
    return out + QByteArray::fromHex("FFD9");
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
        // A first scan of only some components makes the decoder keep them all: within the limit at half-resolution
        // colour.
        {"one scan of one component of three at the pixel cap", oneScan(7300, 5479, ycc420, {1}), QSize(7300, 5479)},
        {"as many scans as allowed", sketch(0xC0, 64, 64, {0x11}, 32), QSize(64, 64)},
        // The usual ten-scan script of a colour photo at half-resolution colour, at the pixel cap.
        {"a ten-scan photo at the pixel cap", scripted(7300, 5479, ycc420, {0x7, 1, 3, 2, 1, 1, 0x7, 2, 3, 1}),
         QSize(7300, 5479)},
        {"six refinements of a grey picture at the pixel cap", refinedGrey(6324, 6324, 6), QSize(6324, 6324)},
        // Hostile.
        {"progressive CMYK at the pixel cap", sketch(0xC2, 6324, 6324, cmyk), std::nullopt},
        {"progressive at full resolution at the pixel cap", fullResolution(6324, 6324), std::nullopt},
        {"one scan of one component of four at the pixel cap", oneScan(6324, 6324, cmyk, {1}), std::nullopt},
        {"one scan of three components of four at the pixel cap", oneScan(6324, 6324, cmyk, {1, 2, 3}), std::nullopt},
        {"one scan of one component of three at full resolution at the pixel cap",
         oneScan(6324, 6324, {0x11, 0x11, 0x11}, {1}), std::nullopt},
        {"a scan naming one component twice", oneScan(64, 64, {0x11, 0x11}, {1, 2, 2}), std::nullopt},
        {"a thousand empty scans", manyScans(6000, 6000, 1000), std::nullopt},
        {"one scan too many", sketch(0xC0, 64, 64, {0x11}, 33), std::nullopt},
        // Thirty scans of end-of-band runs, some 2 KB, each walking every block of a picture near the pixel cap.
        {"thirty refinements of a grey picture at the pixel cap", refinedGrey(6324, 6324, 30), std::nullopt},
        {"a scan of a component the frame does not have", scripted(64, 64, {0x11}, {2}), std::nullopt},
        {"a PNG with a critical chunk no decoder knows", pngWith(png, pngChunk("CgBI", QByteArray(4, 0))), std::nullopt},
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
        EXPECT_LE(checked->scanBlocks, picture::Limits{}.maxScanBlocks);
    }
    // A scan walks every block of the components it codes.
    EXPECT_EQ(picture::check(scripted(80, 80, {0x11, 0x11}, {0x3, 1}))->scanBlocks, 3 * 100);
    // The multi-scan buffer is what the decoder keeps: 2 bytes a sample of every component.
    EXPECT_EQ(picture::check(sketch(0xC2, 800, 800, cmyk))->bufferBytes, 800LL * 800 * 4 * 2);
    EXPECT_EQ(picture::check(sketch(0xC2, 800, 800, ycc420))->bufferBytes, 800LL * 800 * 3 / 2 * 2);
    EXPECT_EQ(picture::check(photo)->bufferBytes, 0);
    // So is a sequential one whose one scan codes only some of its components; one that codes them all is read
    // as it goes.
    EXPECT_EQ(picture::check(oneScan(800, 800, ycc420, {1}))->bufferBytes, 800LL * 800 * 3 / 2 * 2);
    EXPECT_EQ(picture::check(oneScan(800, 800, cmyk, {1, 2, 3}))->bufferBytes, 800LL * 800 * 4 * 2);
    EXPECT_EQ(picture::check(oneScan(800, 800, cmyk, {1, 2, 3, 4}))->bufferBytes, 0);
}

// Scans hidden in a segment of a marker the decoder does not read by its length, with and without a restart
// interval: the decoder, looking for a restart, reads past such a marker byte by byte and decodes every scan it
// holds, so the check refuses it (and the decode with it) at once. A segment it does read by its length hides
// nothing from it: those scans are never decoded, and the picture is counted as the decoder reads it.
TEST(PictureCheckTest, ScansHiddenBehindAMarkerTheDecoderDoesNotSkipAreRefused) {
    struct Case {
        const char* name;
        uchar marker;
        bool drawn;
    };
    const Case cases[] = {
        {"the first reserved marker", 0x02, false},
        {"a reserved marker", 0x7F, false},
        {"the last reserved marker", 0xBF, false},
        {"the JPEG extension", 0xC8, false},
        {"a hierarchical progression", 0xDE, false},
        {"an expanded reference", 0xDF, false},
        {"the first extension", 0xF0, false},
        {"the last extension", 0xFD, false},
        {"an unsupported frame", 0xC3, false},
        {"an application segment", 0xE5, true},
        {"a comment", 0xFE, true},
    };
    const int hidden = 400; // far over the scans allowed
    for (const Case& c : cases) {
        for (const bool restarts : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restarts ? ", with a restart interval" : ", without"));
            const QByteArray bytes = hiddenScans(c.marker, restarts, hidden);
            const auto checked = picture::check(bytes);
            ASSERT_EQ(checked.has_value(), c.drawn);
            QElapsedTimer clock;
            clock.start();
            const PictureDecoder::Decoded decoded = PictureDecoder::decode(bytes, QSize(116, 116), PictureDecoder::Fit::Crop);
            EXPECT_LT(clock.elapsed(), kHangGuardMs);
            EXPECT_EQ(decoded.image.isNull(), !c.drawn);
            if (checked) {
                EXPECT_EQ(checked->scans, 2); // the scans the decoder reads
                EXPECT_LE(checked->scanBlocks, picture::Limits{}.maxScanBlocks);
            }
        }
    }
    // What is hidden is what the check refuses when it is in sight.
    QByteArray inSight = hiddenScans(0x02, true, hidden);
    inSight.remove(inSight.indexOf(QByteArray::fromHex("FF02")), 4);
    EXPECT_FALSE(picture::check(inSight).has_value());
    // And the system's decoder reads past a reserved marker when a restart interval is set: a picture hiding a few
    // scans there decodes.
    StoppableDevice device(hiddenScans(0x02, true, 3, 64, 64), nullptr);
    QImageReader reader(&device, "jpeg");
    EXPECT_FALSE(reader.read().isNull());
}

// A JPEG of one scan at the pixel cap, as a note's photo: one whose scan codes only some of its components makes
// the decoder keep every coefficient of the picture, even for a thumbnail. Each is refused, or its thumbnail's
// decode takes the process's memory up by less than the limit of one decode.
TEST(PictureCheckTest, AOneScanJpegAtThePixelCapIsRefusedOrDecodedWithinTheLimit) {
    const QList<uchar> ycc420{0x22, 0x11, 0x11};
    const QList<uchar> cmyk{0x11, 0x11, 0x11, 0x11};
    struct Case {
        const char* name;
        QByteArray bytes;
        bool drawn;
    };
    const Case cases[] = {
        {"one component of three", oneScan(6324, 6324, {0x11, 0x11, 0x11}, {1}), false},
        {"one component of three, colour at half resolution", oneScan(7300, 5479, ycc420, {1}), true},
        {"one component of four", oneScan(6324, 6324, cmyk, {1}), false},
        {"all four components", oneScan(6324, 6324, cmyk, {1, 2, 3, 4}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResidentPeak peak;
        const auto image = NoteThumbnails::decode(dataAddress(c.bytes), QSize(116, 116));
        EXPECT_LT(peak.riseKiB(), picture::Limits{}.maxBufferBytes / 1024);
        EXPECT_EQ(image.has_value(), c.drawn);
    }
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

// A JPEG's scans run once their bytes are in, between two reads: so each read of a JPEG ends before its next scan,
// and a decode called off ends before its next scan rather than after every scan of a picture read at once.
TEST(PictureCheckTest, ACalledOffJpegDecodeEndsBeforeItsNextScan) {
    const QByteArray photo = jpeg(640, 480, true);
    const auto checked = picture::check(photo);
    ASSERT_TRUE(checked.has_value());
    ASSERT_GE(checked->scans, 6);
    ASSERT_LT(photo.size(), 4096); // a decoder would take it in one read
    const QByteArray mark = QByteArray::fromHex("FFDA");
    {
        StoppableDevice device(photo, nullptr, mark);
        QImageReader reader(&device, "jpeg");
        EXPECT_FALSE(reader.read().isNull());
        EXPECT_GT(device.reads(), checked->scans); // the header's read, then one for each scan
    }
    // Called off once the first two scans are in.
    class CalledOffAfterReads : public StoppableDevice {
    public:
        CalledOffAfterReads(const QByteArray& bytes, std::atomic<bool>* flag, const QByteArray& mark)
            : StoppableDevice(bytes, flag, mark), _flag(flag) {}

    protected:
        qint64 readData(char* data, qint64 maxSize) override {
            const qint64 read = StoppableDevice::readData(data, maxSize);
            if (reads() == 3) *_flag = true;
            return read;
        }

    private:
        std::atomic<bool>* _flag;
    };
    std::atomic<bool> stop{false};
    CalledOffAfterReads device(photo, &stop, mark);
    QImageReader reader(&device, "jpeg");
    (void)reader.read();
    EXPECT_LE(device.reads(), 5); // the failed read ends it: no scan after it is asked for
}

// Side chunks that a decoder would inflate and keep (text, a colour profile) never reach it: a PNG carrying them
// draws as one without them, and its decode holds no more than the picture.
TEST(PictureCheckTest, APngReachesTheDecoderWithOnlyTheChunksThatDrawIt) {
    const QByteArray plain = encoded(filled(8, 8, qRgb(10, 200, 30)), "png");
    const QByteArray eightMegabytes = deflated(QByteArray(8 << 20, 'a'));
    QByteArray zText, iText;
    for (int i = 0; i < 24; ++i) {
        zText += pngChunk("zTXt", QByteArray("Comment") + '\0' + '\0' + eightMegabytes);
        iText += pngChunk("iTXt", QByteArray("Comment") + '\0' + '\1' + '\0' + '\0' + '\0' + eightMegabytes);
    }
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"compressed text, again and again", pngWith(plain, zText)},
        {"international text, again and again", pngWith(plain, iText)},
        {"plain text", pngWith(plain, pngChunk("tEXt", QByteArray("Title") + '\0' + QByteArray(1 << 20, 't')))},
        {"a colour profile of 8 MB", pngWith(plain, pngChunk("iCCP", QByteArray("icc") + '\0' + '\0' + eightMegabytes))},
        {"a colour profile", pngWith(plain, pngChunk("iCCP", QByteArray("p3") + '\0' + '\0' + deflated(profile)))},
    };
    const QImage expected = QImage::fromData(plain).convertToFormat(QImage::Format_ARGB32);
    const long peakBefore = peakKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(picture::check(c.bytes).has_value());
        EXPECT_EQ(picture::decoderBytes(c.bytes, *picture::check(c.bytes)), picture::decoderBytes(plain, *picture::check(plain)));
        const PictureDecoder::Decoded decoded = PictureDecoder::decode(c.bytes, {}, PictureDecoder::Fit::Whole);
        ASSERT_FALSE(decoded.image.isNull());
        EXPECT_TRUE(decoded.image.textKeys().isEmpty()); // the reader saw no text
        EXPECT_TRUE(decoded.image.colorSpace().iccProfile().isEmpty() ||
                    decoded.image.colorSpace() == QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(decoded.image.convertToFormat(QImage::Format_ARGB32), expected);
    }
    EXPECT_LT(peakKiB() - peakBefore, picture::Limits{}.maxBufferBytes / 1024);
}

// An ordinary PNG (a palette with transparency, gamma, a title) is drawn as the system's reader draws it whole;
// one whose picture is over the allocation limit (16 bits a sample at the pixel cap) is refused.
TEST(PictureCheckTest, AnOrdinaryPngIsDrawnAsBefore) {
    QImage image(40, 30, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 0, 0, 0)});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, (x + y) % 3);
    image.setText(QStringLiteral("Title"), QStringLiteral("a chart"));
    const QByteArray png = encoded(image, "png");
    const QByteArray withGamma = pngWith(png, pngChunk("gAMA", be32(45455)));
    for (const QByteArray& bytes : {png, withGamma}) {
        const QImage decoded = PictureDecoder::decode(bytes, {}, PictureDecoder::Fit::Whole).image;
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32),
                  QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32));
    }
    const QByteArray deep = png.left(8) + pngChunk("IHDR", be32(6000) + be32(6000) + QByteArray::fromHex("1006000000")) +
                            pngChunk("IDAT", deflated(QByteArray(64, 0))) + pngChunk("IEND", {});
    ASSERT_TRUE(picture::check(deep).has_value());
    EXPECT_TRUE(PictureDecoder::decode(deep, {}, PictureDecoder::Fit::Whole).image.isNull());
}

// The decoder reads through the stoppable device (it cannot take its bytes directly), so once it is called off
// the decoder's next read fails and the decode ends there; called off before it begins, it reads nothing.
TEST(PictureCheckTest, ACalledOffDecodeStopsAtItsNextRead) {
    QImage noisy(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    const QByteArray photo = encoded(noisy, "jpeg", true);
    ASSERT_GT(photo.size(), 16 * 4096);
    std::atomic<bool> stop{false};
    {
        StoppableDevice device(photo, &stop);
        QImageReader reader(&device, "jpeg");
        EXPECT_FALSE(reader.read().isNull());
        EXPECT_GT(device.reads(), 16); // read through, a piece at a time
    }
    // Called off after its first read.
    class CalledOffAfterOneRead : public StoppableDevice {
    public:
        using StoppableDevice::StoppableDevice;
        std::atomic<bool>* flag = nullptr;

    protected:
        qint64 readData(char* data, qint64 maxSize) override {
            const qint64 read = StoppableDevice::readData(data, maxSize);
            *flag = true;
            return read;
        }
    };
    CalledOffAfterOneRead device(photo, &stop);
    device.flag = &stop;
    QImageReader reader(&device, "jpeg");
    EXPECT_TRUE(reader.read().isNull());
    EXPECT_LE(device.reads(), 3); // the first read, then each later one fails and the decoder gives up

    // Called off before it begins: nothing is decoded and the result says why.
    const PictureDecoder::Decoded decoded = PictureDecoder::decode(photo, {}, PictureDecoder::Fit::Whole, &stop);
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_TRUE(decoded.calledOff);
    const std::atomic<bool> running{false};
    const PictureDecoder::Decoded whole = PictureDecoder::decode(photo, {}, PictureDecoder::Fit::Whole, &running);
    EXPECT_FALSE(whole.image.isNull());
    EXPECT_FALSE(whole.calledOff);
}

} // namespace
