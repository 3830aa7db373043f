/*
 * Has note pictures decoded through PictureDecoder and keeps the results by photo and pixel size
 * in a cache limited by bytes. A caller tries find, then request, and calls find again when
 * decoded names its key. Inline addresses go straight to the decoder; stored photos queue for
 * readStored, which reads their bytes on this object's thread, a few per turn. _pending stops a
 * key being decoded twice at once, and the generation number shuts out results asked for before a
 * clear.
 */
#include "widgets/notes/NoteThumbnails.h"

#include "core/Log.h"
#include "models/notes/NotePhotos.h"
#include "services/notes/NotePhotoStore.h"
#include "widgets/common/PictureDecoder.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

NoteThumbnails& NoteThumbnails::instance() {
    static QPointer<NoteThumbnails> shared;
    // The application owns the object as its child. The QPointer turns null when that child is
    // deleted, so a later call makes a new one instead of using a dangling pointer.
    if (!shared) shared = new NoteThumbnails(QCoreApplication::instance());
    return *shared;
}

NoteThumbnails::NoteThumbnails(QObject* parent) : QObject(parent) { _kept.setMaxCost(kMaxKeptBytes); }

// Nothing to wait for: a decode still on its way delivers to nothing once this is gone.
NoteThumbnails::~NoteThumbnails() = default;

QString NoteThumbnails::photoKey(const QString& attachmentId, const QString& address) {
    // Length and hash stand in for the address, which for an inline picture is the whole encoded
    // image. The fixed seed keeps the hash independent of Qt's per-process one.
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
    // Nothing is emitted for a key already kept, so callers must try find first.
    if (_kept.contains(key) || _pending.contains(key)) return;
    _pending.insert(key);
    const quint64 generation = _generation;
    if (note_photos::isRef(address)) {
        _storedAsks.append(StoredAsk{key, address, pixels, generation});
        // Only the ask that makes the list non-empty posts a turn; later ones are picked up by it
        // or by the turns readStored posts itself.
        if (_storedAsks.size() == 1) QMetaObject::invokeMethod(this, &NoteThumbnails::readStored, Qt::QueuedConnection);
        return;
    }
    PictureDecoder::instance().run(
        this,
        [address, pixels](const std::atomic<bool>& cancelled) {
            return PictureDecoder::Decoded{decode(address, pixels, &cancelled).value_or(QImage()), {}};
        },
        [this, key, generation](const PictureDecoder::Decoded& result) { deliver(key, result.image, generation); });
}

void NoteThumbnails::readStored() {
    // Seven waiting photos take three turns, of 3, 3 and 1, and other events can run in between.
    constexpr int kPerTurn = 3;
    for (int i = 0; i < kPerTurn && !_storedAsks.isEmpty(); ++i) {
        // Copied out and removed first: deliver emits decoded, and a slot may call request and
        // change the list.
        const StoredAsk ask = _storedAsks.takeFirst();
        if (ask.generation != _generation) continue;
        const std::optional<QByteArray> bytes = storedBytes(ask.reference);
        if (!bytes) {
            // Gone from this device: the broken-picture mark.
            deliver(ask.key, QImage(), ask.generation);
            continue;
        }
        const QString key = ask.key;
        const quint64 generation = ask.generation;
        PictureDecoder::instance().run(
            this,
            [bytes = *bytes, pixels = ask.pixels](const std::atomic<bool>& cancelled) {
                return PictureDecoder::Decoded{decodeBytes(bytes, pixels, &cancelled).value_or(QImage()), {}};
            },
            [this, key, generation](const PictureDecoder::Decoded& result) { deliver(key, result.image, generation); });
    }
    if (!_storedAsks.isEmpty()) QMetaObject::invokeMethod(this, &NoteThumbnails::readStored, Qt::QueuedConnection);
}

void NoteThumbnails::clear() {
    _kept.clear();
    _pending.clear();
    _storedAsks.clear();
    // Running decodes are not stopped; the new number makes deliver drop them, and the same keys
    // can be requested again at once.
    ++_generation;
}

void NoteThumbnails::deliver(const QString& key, const QImage& image, quint64 generation) {
    // Tested before _pending is touched, or a late result would remove the mark of a newer request
    // for the same key.
    if (generation != _generation) return; // asked for before a clear: not kept
    _pending.remove(key);
    ++_decodes;
    // A failure is kept too (at a nominal cost), so a broken picture is not decoded again on every return.
    _kept.insert(key, new Result{image}, qMax<qsizetype>(1024, image.sizeInBytes()));
    Q_EMIT decoded(key);
}

std::optional<QByteArray> NoteThumbnails::inlineBytes(const QString& address) {
    if (!address.startsWith(QStringLiteral("data:"))) return std::nullopt;
    const qsizetype comma = address.lastIndexOf(u',');
    if (comma < 0) return std::nullopt;
    const QStringView payload = QStringView(address).mid(comma + 1);
    // Base64 spends 4 characters on 3 bytes, and the extra 4 cover a last partial group: a limit
    // of 10 bytes would allow 16 characters. Checking here avoids decoding an oversized payload.
    if (payload.size() > kMaxInlineBytes / 3 * 4 + 4) return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || (*bytes).isEmpty()) return std::nullopt;
    return *bytes;
}

std::optional<QImage> NoteThumbnails::decode(const QString& address, QSize pixels,
                                             const std::atomic<bool>* cancelled) {
    const auto bytes = inlineBytes(address);
    if (!bytes) return std::nullopt;
    return decodeBytes(*bytes, pixels, cancelled);
}

std::optional<QByteArray> NoteThumbnails::storedBytes(const QString& reference) {
    const QString name = note_photos::nameIn(reference);
    if (name.isEmpty()) return std::nullopt;
    try {
        std::optional<note_photos::Photo> photo = NotePhotoStore::instance().photo(name);
        if (!photo || photo->bytes.isEmpty() || photo->bytes.size() > kMaxInlineBytes) return std::nullopt;
        return std::move(photo->bytes);
    } catch (const std::exception& e) {
        logx::warn(lcStore(), QStringLiteral("A note's photo could not be read: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<QImage> NoteThumbnails::decodeBytes(const QByteArray& bytes, QSize pixels,
                                                  const std::atomic<bool>* cancelled) {
    if (bytes.isEmpty()) return std::nullopt;
    // Without a usable size there is no box to fill, so the picture is asked for whole.
    const auto fit = pixels.isValid() && !pixels.isEmpty() ? PictureDecoder::Fit::Crop : PictureDecoder::Fit::Whole;
    QImage image = PictureDecoder::decode(bytes, pixels, fit, cancelled).image;
    if (image.isNull()) return std::nullopt;
    return image;
}
