#pragma once
// Decodes pictures from outside off the interface's thread. Every picture's bytes pass picture::check first, and
// are decoded only as the format they were found to be, within the pixel cap and the allocation limit, at the
// size they are drawn where that is smaller: a JPEG's work is bounded by the check's count of its scans' blocks, a
// PNG reaches the decoder with only the chunks that draw it (picture::decoderBytes), so its decode holds the
// picture and a few rows, never its text or colour profile. A decode called off before it begins reads nothing;
// one called off while it reads fails its next read (a StoppableDevice, which the decoder cannot see through) and
// ends there; a JPEG is given to it a scan at a time, so one called off in its scans ends before the next scan.
// Work runs on two decoding threads; its result is handed back on the interface's thread to a receiver that is
// still there. Destroying the decoder (the app ending) never waits on a
// decode for more than a moment: what is still reading stops at its next read, what still runs after the wait is
// left to end on its own and delivers to nothing (it holds only state it shares, never the decoder).
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

class PictureDecoder : public QObject {
    Q_OBJECT
public:
    // How a picture is fitted to the pixels it is drawn at: kept whole, scaled to cover them (never up),
    // scaled to cover them and cut to their middle, or scaled to fit inside them (never up).
    enum class Fit { Whole, Cover, Crop, Within };
    // Whether a photo is turned as its camera recorded it was held (its orientation tag) or kept as stored.
    enum class Turn { AsStored, AsTaken };
    struct Decoded {
        QImage image;      // null when the picture was refused or could not be read
        QSize pictureSize; // the picture's own size, before any scaling
        bool calledOff = false; // ended because it was called off, not because of the picture
    };
    // How long the decoder's end waits for decodes still running.
    static constexpr int kQuitWaitMs = 250;

    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // Process-wide, owned by the application object.
    static PictureDecoder& instance();

    // Checks and decodes bytes at pixels (whole when pixels is not valid). Safe on any thread; ends early, with
    // nothing and calledOff, once `cancelled` is set: at once when it is set before, at its next read while it reads.
    [[nodiscard]] static Decoded decode(const QByteArray& bytes, QSize pixels, Fit fit,
                                        const std::atomic<bool>* cancelled = nullptr, Turn turn = Turn::AsStored);

    using Work = std::function<Decoded(const std::atomic<bool>& cancelled)>;
    using Done = std::function<void(const Decoded&)>;
    // Runs work on a decoding thread; done follows on this decoder's thread unless receiver is gone by then.
    void run(QObject* receiver, Work work, Done done);
    // run() of decode(bytes, pixels, fit).
    void decodeLater(QObject* receiver, const QByteArray& bytes, QSize pixels, Fit fit, Done done);

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
    QThreadPool* _pool;
};
