#include "services/notes/NotePhotoStore.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/Worker.h"
#include "models/notes/NotesLog.h"
#include "store/DeviceDataOwner.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QPointer>
#include <QTimer>
#include <limits>
#include <vector>

namespace {

// Photos read per piece: some 0.6 to 0.9 MB each, a few milliseconds of the store's time. A write costs more (its
// commit, and now and then the store folding its log into the file): one per piece.
constexpr int kPhotosPerPiece = 3;
constexpr int kPhotosWrittenPerPiece = 1;

// Lets the event loop run (a frame, input) between two pieces of a long write.
QCoro::Task<> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await async::nextSignal(&timer, &QTimer::timeout);
}

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// Adds every photo reference found in text, read as plain text: a stored record or queued request names its
// photos in its attachments' "url", and reading the text as JSON is not needed to find them.
void addNamesIn(const QString& text, QSet<QString>& names) {
    static const QString prefix =
        QString::fromLatin1(note_photos::kRefPrefix.data(), qsizetype(note_photos::kRefPrefix.size()));
    qsizetype from = 0;
    while ((from = text.indexOf(prefix, from)) >= 0) {
        const qsizetype start = from + prefix.size();
        qsizetype end = start;
        while (end < text.size() && end - start < 64 && isHexDigit(text.at(end))) ++end;
        if (end - start == 64) names.insert(text.mid(start, 64));
        from = end;
    }
}

// The texts of a stored list (its rows), or of a value kept as one text. Throws StoreError when it cannot be read.
QStringList storedTexts(Preferences& prefs, const QString& key) {
    const std::optional<Preferences::Value> value = prefs.read(key);
    if (!value) return {};
    if (const auto* list = std::get_if<QStringList>(&*value)) return *list;
    if (const auto* text = std::get_if<QString>(&*value)) return {*text};
    return {};
}

// A stored row with its photos taken out: its new text (none when it held none that could be taken out).
struct ConvertedRow {
    std::optional<QString> after;
    note_photos::Photos photos;
};

} // namespace

NotePhotoStore::NotePhotoStore(LocalStorageService& store) : _store(store) {
    _collectTimer.setSingleShot(true);
    _collectTimer.setInterval(0);
    connect(&_collectTimer, &QTimer::timeout, this, &NotePhotoStore::collect);
    // A photo goes once the last note and the last queued request naming it have gone, however they went (a
    // deletion, a fetched list, a replayed request leaving the outbox).
    if (_store.isInitialized())
        connect(&_store.prefs(), &Preferences::changed, this, [this](const QString& key) {
            if (key == StoreKeys::notes || key == StoreKeys::syncOutbox) collectSoon();
        });
}

NotePhotoStore& NotePhotoStore::instance() { return ServiceRegistry::instance().get<NotePhotoStore>(); }

void NotePhotoStore::keep(const note_photos::Photos& photos) {
    Preferences& prefs = _store.prefs();
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
        if (!prefs.hasPhoto(it.key())) prefs.putPhoto(it.key(), it->head, it->bytes);
}

QCoro::Task<> NotePhotoStore::keepInPieces(note_photos::Photos photos) {
    QPointer<NotePhotoStore> self(this);
    const QStringList names = photos.keys();
    int inPiece = 0;
    for (const QString& name : names) {
        if (inPiece == kPhotosWrittenPerPiece) {
            inPiece = 0;
            co_await nextTurn();
            if (!self) co_return;
        }
        Preferences& prefs = _store.prefs();
        if (prefs.hasPhoto(name)) continue;
        const note_photos::Photo& photo = photos[name];
        prefs.putPhoto(name, photo.head, photo.bytes);
        ++inPiece;
    }
}

void NotePhotoStore::hold(const QSet<QString>& names) {
    for (const QString& name : names) ++_held[name];
}

void NotePhotoStore::release(const QSet<QString>& names) {
    for (const QString& name : names)
        if (auto it = _held.find(name); it != _held.end() && --*it <= 0) _held.erase(it);
}

qint64 NotePhotoStore::inlineGrowth(const Json& value, const note_photos::Photos& picked) const {
    const qint64 refLength = qint64(note_photos::kRefPrefix.size()) + 64;
    qint64 growth = 0;
    const QHash<QString, int> counts = note_photos::refCounts(value);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        std::optional<qint64> length;
        if (const auto p = picked.constFind(it.key()); p != picked.constEnd())
            length = p->head.size() + (p->bytes.size() + 2) / 3 * 4;
        else if (const auto sizes = _store.prefs().photoSizes(it.key()))
            length = sizes->first + (sizes->second + 2) / 3 * 4;
        if (length) growth += (*length - refLength) * it.value();
    }
    return growth;
}

QStringList NotePhotoStore::missing(const Json& value, const note_photos::Photos& picked) const {
    QStringList gone;
    for (const QString& name : note_photos::namesIn(value)) {
        if (const auto p = picked.constFind(name); p != picked.constEnd() && !p->bytes.isEmpty()) continue;
        // (A photo kept without bytes is put back as none: it counts as gone.)
        const std::optional<std::pair<qint64, qint64>> sizes = _store.prefs().photoSizes(name);
        if (!sizes || sizes->second <= 0) gone.append(name);
    }
    return gone;
}

std::optional<note_photos::Photo> NotePhotoStore::photo(const QString& name) const {
    const std::optional<Preferences::StoredPhoto> stored = _store.prefs().photo(name);
    if (!stored) return std::nullopt;
    return note_photos::Photo{stored->head, stored->bytes};
}

QCoro::Task<QByteArray> NotePhotoStore::encodeBody(Json body) {
    QPointer<NotePhotoStore> self(this);
    // Read a few at a time (each some 0.6 to 0.9 MB), the event loop running between them.
    note_photos::Photos photos;
    int inPiece = 0;
    for (const QString& name : note_photos::namesIn(body)) {
        if (inPiece == kPhotosPerPiece) {
            inPiece = 0;
            co_await nextTurn();
            if (!self) throw std::runtime_error("The app is closing");
        }
        std::optional<note_photos::Photo> kept = photo(name);
        if (!kept || kept->bytes.isEmpty()) throw note_photos::MissingPhoto(name);
        photos.insert(name, std::move(*kept));
        ++inPiece;
    }
    auto shared = std::make_shared<Json>(std::move(body));
    QCoro::Task<QByteArray> encoding = worker::run([shared, photos = std::move(photos)] {
        note_photos::putBack(*shared, photos);
        QByteArray encoded = json::dumpBytes(*shared);
        *shared = Json();
        return encoded;
    });
    QByteArray bytes = co_await std::move(encoding);
    co_return bytes;
}

QCoro::Task<NotePhotoStore::Taken> NotePhotoStore::takeOut(Json value) {
    auto shared = std::make_shared<Json>(std::move(value));
    QCoro::Task<Taken> taking = worker::run([shared] {
        Taken out;
        note_photos::takeOut(*shared, out.photos);
        out.value = std::move(*shared);
        return out;
    });
    Taken taken = co_await std::move(taking);
    co_return taken;
}

void NotePhotoStore::collectSoon() {
    if (!_collectTimer.isActive()) _collectTimer.start();
}

void NotePhotoStore::collect() {
    // A conversion only adds photos, and its notes are read as whole texts until it ends: one clean-up follows it.
    if (!_store.isInitialized() || _converting) return;
    try {
        Preferences& prefs = _store.prefs();
        const QStringList kept = prefs.photoNames();
        if (kept.isEmpty()) return;
        QSet<QString> named;
        // Notes set aside for an account not signed in now keep their photos too.
        const QStringList keys = QStringList{StoreKeys::notes, StoreKeys::syncOutbox} + DeviceDataOwner::notesSetAsideKeys(prefs);
        for (const QString& key : keys)
            for (const QString& text : storedTexts(prefs, key)) addNamesIn(text, named);
        QStringList unnamed;
        for (const QString& name : kept)
            if (!named.contains(name) && !_held.contains(name)) unnamed.append(name);
        prefs.removePhotos(unnamed);
    } catch (const StoreError& e) {
        // Nothing is removed on the strength of a list that could not be read; the next clean-up tries again.
        logx::line(lcNotes(), QStringLiteral("[Note photos clean-up skipped]: ") + QString::fromUtf8(e.what()));
    }
}

QStringList NotePhotoStore::keptNames() const { return _store.prefs().photoNames(); }

QCoro::Task<> NotePhotoStore::convertEarlierForm() {
    QPointer<NotePhotoStore> self(this);
    if (_converting) co_return;
    _converting = true;
    // The queued requests first: a request that is sent goes with its photos put back either way, but a record
    // converted before its request would leave the request the only holder of the text.
    for (const QString& key : {StoreKeys::syncOutbox, StoreKeys::notes}) {
        // A list changed under a pass is passed over again; a few passes settle any list not edited without end.
        for (int pass = 0; pass < 3; ++pass) {
            bool done = true;
            try {
                QCoro::Task<bool> converting = _convertList(key);
                done = co_await std::move(converting);
            } catch (...) {
                if (self) _converting = false;
                throw;
            }
            if (!self) co_return;
            if (done) break;
        }
    }
    _converting = false;
    collectSoon();
}

QCoro::Task<bool> NotePhotoStore::_convertList(QString key) {
    QPointer<NotePhotoStore> self(this);
    if (!_store.isInitialized()) co_return true;
    bool all = true;
    qint64 after = std::numeric_limits<qint64>::min();
    int passedOver = 0;
    for (;;) {
        // One row at a time, read from the file without taking the whole list (tens of mebibytes) into memory.
        std::vector<Preferences::ListRow> rows;
        try {
            rows = _store.prefs().readListRows(key, after, 1);
        } catch (const StoreError& e) {
            logx::line(lcNotes(), QStringLiteral("[Note photos conversion deferred]: ") + QString::fromUtf8(e.what()));
            co_return true;
        }
        if (rows.empty()) break;
        const Preferences::ListRow row = std::move(rows.front());
        after = row.seq;
        if (!row.text.contains(QLatin1String("data:image/"))) {
            if (++passedOver % 64 == 0) {
                co_await nextTurn();
                if (!self) co_return false;
            }
            continue;
        }
        const QString before = row.text;
        QCoro::Task<ConvertedRow> converting = worker::run([before] {
            ConvertedRow out;
            std::optional<Json> value = json::parse(before);
            if (value && note_photos::takeOut(*value, out.photos) > 0)
                out.after = QString::fromStdString(json::dump(*value));
            return out;
        });
        ConvertedRow converted = co_await std::move(converting);
        if (!self) co_return false;
        if (!converted.after) continue;
        // The photos first, a piece at a time; then the row that names them, in its own commit. Ended between
        // the two, the row still holds its photos and the ones written are cleaned up later.
        const QList<QString> names = converted.photos.keys();
        const QSet<QString> held(names.begin(), names.end());
        hold(held);
        bool replaced = false;
        try {
            QCoro::Task<> keeping = keepInPieces(std::move(converted.photos));
            co_await std::move(keeping);
            if (!self) co_return false;
            replaced = _store.prefs().replaceListRow(key, row.seq, before, *converted.after);
        } catch (const StoreError& e) {
            if (!self) co_return false;
            release(held);
            logx::line(lcNotes(), QStringLiteral("[Note photos conversion deferred]: ") + QString::fromUtf8(e.what()));
            co_return true;
        }
        release(held);
        // A row changed meanwhile (or a change being kept right now) waits for the next pass.
        if (!replaced) all = false;
        co_await nextTurn();
        if (!self) co_return false;
    }
    co_return all;
}
