#include "widgets/common/PickedPicture.h"

#include "core/PictureCheck.h"
#include "core/Worker.h"
#include "widgets/common/PictureDecoder.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picked_picture {

QString refusalText(const QByteArray& bytes) {
    const picture::Limits limits;
    if (picture::check(bytes, limits)) return QStringLiteral("The picture is damaged or incomplete");
    // Walked again with no bound but its form: one that then passes was refused for its size or its make-up.
    picture::Limits unbounded;
    unbounded.maxPixels = std::numeric_limits<qint64>::max() / 4;
    unbounded.maxBufferBytes = std::numeric_limits<qint64>::max() / 4;
    unbounded.maxScans = std::numeric_limits<int>::max();
    unbounded.maxScanBlocks = std::numeric_limits<qint64>::max() / 4;
    const auto formed = picture::check(bytes, unbounded);
    if (!formed) {
        const bool jpeg = bytes.startsWith(QByteArray::fromHex("FFD8FF"));
        const bool png = bytes.startsWith(QByteArray::fromHex("89504E470D0A1A0A"));
        return jpeg || png ? QStringLiteral("The picture is damaged or incomplete")
                           : QStringLiteral("Only PNG and JPEG pictures can be used");
    }
    if (qint64(formed->size.width()) * formed->size.height() > limits.maxPixels)
        return QStringLiteral("The picture is larger than %1 megapixels").arg(limits.maxPixels / 1'000'000);
    return QStringLiteral("The picture is saved in a form too heavy to open safely");
}

Prepared prepare(const QByteArray& bytes, const Options& options) {
    const QSize box = options.maxSide > 0 ? QSize(options.maxSide, options.maxSide) : QSize();
    const PictureDecoder::Decoded decoded =
        PictureDecoder::decode(bytes, box, box.isValid() ? PictureDecoder::Fit::Within : PictureDecoder::Fit::Whole,
                               nullptr, PictureDecoder::Turn::AsTaken);
    if (decoded.image.isNull()) throw Refused(refusalText(bytes).toStdString());
    QImage image = decoded.image;
    Prepared prepared;
    QBuffer buffer(&prepared.jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", std::clamp(options.jpegQuality, 0, 100)))
        throw Refused("The picture could not be encoded");
    if (options.preview.isValid() && !options.preview.isEmpty()) {
        const QSize covering = image.size().scaled(options.preview, Qt::KeepAspectRatioByExpanding);
        prepared.preview = covering.width() < image.width()
                               ? image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               : image;
    }
    return prepared;
}

QByteArray readPickedFile(const QString& path, qint64 maxFileBytes) {
    // Opened without waiting (a FIFO would wait for a writer) and checked on what was opened, not on the name: only a
    // regular file is read, never a FIFO, a socket or a device that may never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Refused("The picture file could not be read");
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Refused("The picture file could not be read");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw Refused("The picture file could not be read");
    if (!S_ISREG(info.st_mode)) throw Refused("Only a picture file can be used");
    if (info.st_size > maxFileBytes) throw Refused("The picture file is too large");
    // Read no further than the bound: a file that grows while it is read is refused all the same.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes) throw Refused("The picture file is too large");
    return bytes;
}

Prepared prepareFile(const QString& path, qint64 maxFileBytes, const Options& options) {
    return prepare(readPickedFile(path, maxFileBytes), options);
}

QCoro::Task<Prepared> prepareLater(QByteArray bytes, Options options) {
    return worker::run([bytes = std::move(bytes), options] { return prepare(bytes, options); });
}

QCoro::Task<Prepared> prepareFileLater(QString path, qint64 maxFileBytes, Options options) {
    // The read may wait on whatever holds the file (a stalled network mount): on a thread of its own, so the shared
    // pool stays free for the work that needs it. The decode, bounded by the bytes read, goes to the pool.
    QCoro::Task<QByteArray> reading = worker::runAlone([path, maxFileBytes] { return readPickedFile(path, maxFileBytes); });
    QByteArray bytes = co_await std::move(reading);
    QCoro::Task<Prepared> preparing = prepareLater(std::move(bytes), options);
    Prepared prepared = co_await std::move(preparing);
    co_return prepared;
}

} // namespace picked_picture
