#include "widgets/common/PictureDecoder.h"

#include "core/PictureCheck.h"
#include "core/StoppableDevice.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QRect>
#include <QThreadPool>
#include <mutex>
#include <vector>

namespace {

// Pools whose decodes outlived the wait at the end: left running (their threads end on their own), still
// reachable so that nothing reads them as lost.
std::vector<QThreadPool*>& abandonedPools() {
    static auto* pools = new std::vector<QThreadPool*>;
    return *pools;
}

} // namespace

struct PictureDecoder::Shared {
    std::mutex mutex;
    PictureDecoder* owner = nullptr; // null once the decoder is gone
    std::atomic<bool> cancelled{false};
};

PictureDecoder::PictureDecoder(QObject* parent)
    : QObject(parent), _shared(std::make_shared<Shared>()), _pool(new QThreadPool) {
    _shared->owner = this;
    // Two decoders: a window of pictures is ready within a few frames, and the rest of the app keeps its cores.
    _pool->setMaxThreadCount(2);
}

PictureDecoder::~PictureDecoder() {
    {
        const std::lock_guard lock(_shared->mutex);
        _shared->owner = nullptr;
    }
    _shared->cancelled = true;
    _pool->clear();
    if (_pool->waitForDone(kQuitWaitMs)) delete _pool;
    else abandonedPools().push_back(_pool);
}

PictureDecoder& PictureDecoder::instance() {
    static QPointer<PictureDecoder> shared;
    if (!shared) shared = new PictureDecoder(QCoreApplication::instance());
    return *shared;
}

PictureDecoder::Decoded PictureDecoder::decode(const QByteArray& bytes, QSize pixels, Fit fit,
                                               const std::atomic<bool>* cancelled, Turn turn) {
    const auto calledOff = [cancelled] { return cancelled && cancelled->load(); };
    if (calledOff()) return {{}, {}, true};
    const picture::Limits limits;
    const auto checked = picture::check(bytes, limits);
    if (!checked) return {};
    const QSize size = checked->size;
    // A JPEG's reads end before each scan, so a decode called off ends before its next scan.
    StoppableDevice device(picture::decoderBytes(bytes, *checked), cancelled,
                           checked->format == picture::Format::Jpeg ? QByteArray::fromHex("FFDA") : QByteArray());
    // Read only as the format the bytes were found to be: no other decoder is ever asked.
    QImageReader reader(&device, picture::formatName(checked->format));
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(int(limits.maxBufferBytes / (1024 * 1024)) + 1);
    // The tag is read from segments the decoder keeps in any case.
    if (turn == Turn::AsTaken) reader.setAutoTransform(true);
    if (fit == Fit::Within && pixels.isValid() && !pixels.isEmpty()) {
        const QSize inside = size.scaled(pixels, Qt::KeepAspectRatio);
        if (inside.width() < size.width()) reader.setScaledSize(inside.expandedTo(QSize(1, 1)));
    } else if (fit != Fit::Whole && pixels.isValid() && !pixels.isEmpty()) {
        // Scaled to cover the box (a JPEG scales inside its decoder), never up.
        const QSize covering = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
        const QSize scaled = covering.width() < size.width() ? covering : size;
        reader.setScaledSize(scaled);
        if (fit == Fit::Crop) {
            // Then its middle cut out: what is drawn is all that is kept.
            const QSize kept = pixels.boundedTo(scaled);
            reader.setScaledClipRect(QRect(QPoint((scaled.width() - kept.width()) / 2,
                                                  (scaled.height() - kept.height()) / 2),
                                           kept));
        }
    }
    QImage image = reader.read();
    if (calledOff()) return {{}, {}, true};
    if (image.isNull()) return {};
    return {std::move(image), size};
}

void PictureDecoder::run(QObject* receiver, Work work, Done done) {
    struct Delivery {
        QPointer<QObject> receiver;
        Done done;
    };
    auto delivery = std::make_shared<Delivery>(Delivery{receiver, std::move(done)});
    // The worker holds the shared state and the delivery, never the decoder: it may outlive both.
    _pool->start([shared = _shared, work = std::move(work), delivery]() mutable {
        Decoded result;
        if (!shared->cancelled) result = work(shared->cancelled);
        const std::lock_guard lock(shared->mutex);
        if (!shared->owner) return;
        QMetaObject::invokeMethod(
            shared->owner, [delivery, result = std::move(result)] {
                if (delivery->receiver) delivery->done(result);
            },
            Qt::QueuedConnection);
    });
}

void PictureDecoder::decodeLater(QObject* receiver, const QByteArray& bytes, QSize pixels, Fit fit, Done done) {
    run(receiver, [bytes, pixels, fit](const std::atomic<bool>& cancelled) { return decode(bytes, pixels, fit, &cancelled); },
        std::move(done));
}
