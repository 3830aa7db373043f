#pragma once
// The small pictures of notes' inline photos. A photo travels inside its note as a "data:" address of some
// 600 KiB; decoded whole on the interface's thread for every card, with its 1600 x 1200 pixels kept to draw a
// thumbnail, it stalls a page for a good part of a second and holds 7 MiB a card. Here a photo is decoded off that
// thread, scaled while it decodes to the pixels it is drawn at (a JPEG scales inside its decoder) and cropped to
// the box it fills, and the result is kept by attachment (its id, its address and the drawn size) within a bound
// on memory, so a filter, a search letter or a return to the page draws it at once. A changed photo has a new
// address, so it is decoded again. The decoding is PictureDecoder's: bytes checked first, a refusal kept like any
// result, so a hostile photo is marked broken at once and never tried again.
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <atomic>
#include <optional>

class NoteThumbnails : public QObject {
    Q_OBJECT
public:
    // What one inline picture may be: its text (its pixels and the decoder's buffers are held by
    // picture::Limits).
    static constexpr qsizetype kMaxInlineBytes = 12 * 1024 * 1024;
    // The thumbnails of every page together: a list card's is some 13 KiB (58 px square at 2x), a grid card's
    // strip some 250 KiB at 2x; 32 MiB keeps more than a hundred of the widest, far beyond a window's worth.
    static constexpr qsizetype kMaxKeptBytes = 32 * 1024 * 1024;

    // Process-wide, owned by the application object.
    static NoteThumbnails& instance();

    // What a decode came to: the picture, or a null image when the address holds no picture the caps allow.
    struct Result {
        QImage image;
        [[nodiscard]] bool failed() const { return image.isNull(); }
    };

    // What a photo is known by: its attachment and its address (hashed here, once per picture, not on every
    // paint); and the key of that photo drawn at a size.
    [[nodiscard]] static QString photoKey(const QString& attachmentId, const QString& address);
    [[nodiscard]] static QString keyFor(const QString& photoKey, QSize pixels);

    // The kept result under key, if any.
    [[nodiscard]] std::optional<Result> find(const QString& key);
    // Starts decoding address at pixels under key unless it is kept or on its way; `decoded(key)` follows.
    // A photo the note names is read from the store (a few per turn of the event loop, each some 0.6 to 0.9 MB) and
    // decoded from its bytes; one that is gone fails.
    void request(const QString& key, const QString& address, QSize pixels);

    // The picture of a "data:" address. With a valid `pixels`, decoded at the size that fills that box (scaled
    // while decoding, never up) and cropped to the box's middle; without, whole. None when it is not a data
    // address, cannot be decoded or is larger than the caps allow. Safe on any thread; ends early, with none,
    // once `cancelled` is set.
    [[nodiscard]] static std::optional<QImage> decode(const QString& address, QSize pixels = {},
                                                      const std::atomic<bool>* cancelled = nullptr);
    // The bytes of a "data:" address; none when it is not one or is larger than kMaxInlineBytes.
    [[nodiscard]] static std::optional<QByteArray> inlineBytes(const QString& address);
    // The same as decode() from a picture's bytes.
    [[nodiscard]] static std::optional<QImage> decodeBytes(const QByteArray& bytes, QSize pixels = {},
                                                           const std::atomic<bool>* cancelled = nullptr);
    // The bytes of a photo a note names, read from the store on the calling (the interface's) thread; none when
    // it is gone or cannot be read.
    [[nodiscard]] static std::optional<QByteArray> storedBytes(const QString& reference);

    // Decodes finished since start, and those on their way (for the benches and tests).
    [[nodiscard]] int decodeCount() const { return _decodes; }
    [[nodiscard]] int pendingCount() const { return int(_pending.size()); }
    // The pixels kept, in bytes.
    [[nodiscard]] qsizetype keptBytes() const { return _kept.totalCost(); }
    // Forgets every kept thumbnail (and what is on its way is not kept when it comes).
    void clear();

Q_SIGNALS:
    void decoded(const QString& key);

private:
    explicit NoteThumbnails(QObject* parent);
    ~NoteThumbnails() override;
    void deliver(const QString& key, const QImage& image, quint64 generation);
    // Reads the next few stored photos asked for and hands them to the decoder; the rest wait for the next turn.
    void readStored();

    struct StoredAsk {
        QString key;
        QString reference;
        QSize pixels;
        quint64 generation = 0;
    };
    QCache<QString, Result> _kept;
    QSet<QString> _pending;
    QList<StoredAsk> _storedAsks; // stored photos to read, a few per turn of the event loop
    int _decodes = 0;
    quint64 _generation = 0;
};
