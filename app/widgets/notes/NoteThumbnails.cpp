#include "widgets/notes/NoteThumbnails.h"

#include "core/Log.h"
#include "models/notes/NotePhotos.h"
#include "services/notes/NotePhotoStore.h"
#include "store/Preferences.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QPointer>
#include <QRect>

NoteThumbnails& NoteThumbnails::instance() {
    static QPointer<NoteThumbnails> shared;
    if (!shared) shared = new NoteThumbnails(QCoreApplication::instance());
    return *shared;
}

NoteThumbnails::NoteThumbnails(QObject* parent) : QObject(parent) {
    _kept.setMaxCost(kMaxKeptBytes);
    // Two decoders: a window of cards is ready within a few frames, and the rest of the app keeps its cores.
    _pool.setMaxThreadCount(2);
}

NoteThumbnails::~NoteThumbnails() {
    // A decode still running posts to this object; it must end first.
    _pool.clear();
    _pool.waitForDone();
}

QString NoteThumbnails::photoKey(const QString& attachmentId, const QString& address) {
    return attachmentId + u'\x1f' + QString::number(address.size()) + u':' +
           QString::number(qHash(address, size_t(0x5eed)), 16);
}

QString NoteThumbnails::keyFor(const QString& photoKey, QSize pixels) {
    return photoKey + u'@' + QString::number(pixels.width()) + u'x' + QString::number(pixels.height());
}

std::optional<NoteThumbnails::Result> NoteThumbnails::find(const QString& key) {
    if (const Result* kept = _kept.object(key)) return *kept;
    return std::nullopt;
}

void NoteThumbnails::request(const QString& key, const QString& address, QSize pixels) {
    if (_kept.contains(key) || _pending.contains(key)) return;
    _pending.insert(key);
    QPointer<NoteThumbnails> self(this);
    std::optional<QByteArray> bytes;
    if (note_photos::isRef(address)) {
        bytes = storedBytes(address);
        if (!bytes) {
            // Gone from this device: the broken-picture mark, told as a decode's end would be.
            QMetaObject::invokeMethod(
                this, [self, key] { if (self) self->deliver(key, QImage()); }, Qt::QueuedConnection);
            return;
        }
    }
    _pool.start([self, key, address, bytes, pixels] {
        const std::optional<QImage> image = bytes ? decodeBytes(*bytes, pixels) : decode(address, pixels);
        QMetaObject::invokeMethod(
            self, [self, key, image = image.value_or(QImage())] {
                if (self) self->deliver(key, image);
            },
            Qt::QueuedConnection);
    });
}

void NoteThumbnails::deliver(const QString& key, const QImage& image) {
    _pending.remove(key);
    ++_decodes;
    // A failure is kept too (at a nominal cost), so a broken picture is not decoded again on every return.
    _kept.insert(key, new Result{image}, qMax<qsizetype>(1024, image.sizeInBytes()));
    Q_EMIT decoded(key);
}

std::optional<QImage> NoteThumbnails::decode(const QString& address, QSize pixels) {
    if (!address.startsWith(QStringLiteral("data:"))) return std::nullopt;
    const qsizetype comma = address.lastIndexOf(u',');
    if (comma < 0) return std::nullopt;
    const QStringView payload = QStringView(address).mid(comma + 1);
    if (payload.size() > kMaxInlineBytes / 3 * 4 + 4) return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || (*bytes).isEmpty()) return std::nullopt;
    return decodeBytes(*bytes, pixels);
}

std::optional<QByteArray> NoteThumbnails::storedBytes(const QString& reference) {
    const QString name = note_photos::nameIn(reference);
    if (name.isEmpty()) return std::nullopt;
    try {
        std::optional<note_photos::Photo> photo = NotePhotoStore::instance().photo(name);
        if (!photo || photo->bytes.isEmpty()) return std::nullopt;
        return std::move(photo->bytes);
    } catch (const std::exception& e) {
        logx::warn(lcStore(), QStringLiteral("A note's photo could not be read: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<QImage> NoteThumbnails::decodeBytes(const QByteArray& bytes, QSize pixels) {
    if (bytes.isEmpty() || bytes.size() > kMaxInlineBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxInlinePixels) return std::nullopt;
    reader.setAllocationLimit(int(kMaxInlinePixels * 4 / (1024 * 1024)) + 1);
    if (pixels.isValid() && !pixels.isEmpty()) {
        // Scaled to cover the box, never up, then its middle cut out: what is drawn is all that is kept.
        const QSize covering = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
        const QSize scaled = covering.width() < size.width() ? covering : size;
        const QSize kept = pixels.boundedTo(scaled);
        reader.setScaledSize(scaled);
        reader.setScaledClipRect(QRect(QPoint((scaled.width() - kept.width()) / 2,
                                              (scaled.height() - kept.height()) / 2),
                                       kept));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}
