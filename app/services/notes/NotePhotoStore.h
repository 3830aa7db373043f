#pragma once
// Where a note's photos are kept on this device: once each, as bytes, in rows of their own beside the store's
// records (note_photos has the form). A record and a queued request name their photos; a photo goes when no note
// and no queued request names it. Everything that grows with a photo's bytes (taking photos out, putting them back
// into a request's body, decoding) runs on worker threads; the store's reads and writes stay on this thread, each
// a photo at a time.
#include "core/Json.h"
#include "models/notes/NotePhotos.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <optional>

class LocalStorageService;

class NotePhotoStore : public QObject {
    Q_OBJECT
public:
    explicit NotePhotoStore(LocalStorageService& store);
    static NotePhotoStore& instance();

    // Writes the photos not kept yet. Inside a change (LocalSave), they are kept with the record that names them.
    void keep(const note_photos::Photos& photos);
    // The same for many photos (a new device's first list): a few at a time, each piece its own commit, so no
    // piece holds the interface's thread past a frame. The caller holds them (hold()) until what names them is
    // written.
    QCoro::Task<> keepInPieces(note_photos::Photos photos);
    // Spares the named photos from the clean-up while a caller that wrote them has not yet written what names them.
    void hold(const QSet<QString>& names);
    void release(const QSet<QString>& names);

    // How much longer value's text is with its photos inline than with their references (picked: photos not kept
    // yet). A photo that is not on this device counts for nothing.
    [[nodiscard]] qint64 inlineGrowth(const Json& value, const note_photos::Photos& picked = {}) const;
    // The photos value names that are neither on this device nor among picked: a request naming one of them could
    // never be built. Read without the photos' bytes. Throws StoreError when the store cannot tell now.
    [[nodiscard]] QStringList missing(const Json& value, const note_photos::Photos& picked = {}) const;
    // A kept photo; none when it is not on this device. Throws StoreError when the store cannot give it now.
    [[nodiscard]] std::optional<note_photos::Photo> photo(const QString& name) const;
    // The bytes of a request body with its photos back inline: the photos read a few at a time, the body built on
    // a worker. Throws MissingPhoto, before anything is sent, when a photo it names is gone: a picture is never
    // sent empty.
    QCoro::Task<QByteArray> encodeBody(Json body);
    // Takes the photos out of value on a worker and answers it with what it held.
    struct Taken {
        Json value;
        note_photos::Photos photos;
    };
    static QCoro::Task<Taken> takeOut(Json value);

    // Removes every photo that no stored note (nor one set aside for another account) and no queued request names
    // (nor a caller holds). Nothing goes when any of them cannot be read.
    void collect();
    // A clean-up after the current event (notes or outbox changed), coalesced.
    void collectSoon();

    // Brings records and queued requests of the earlier form (photos inline) to this one, a row at a time read from
    // the file: each row's photos are taken out on a worker and written a piece at a time, then the row that names
    // them in a commit of its own. A row changed meanwhile is left for the next pass. The app may end at any point:
    // a row is either in the new form with its photos kept, or as it was, and both read alike.
    QCoro::Task<> convertEarlierForm();

    // The names of the photos kept (tests and benches).
    [[nodiscard]] QStringList keptNames() const;

private:
    // Converts the list under key: answers whether every row holding inline photos was brought over.
    QCoro::Task<bool> _convertList(QString key);

    LocalStorageService& _store;
    QHash<QString, int> _held;
    bool _converting = false;
    QTimer _collectTimer;
};
