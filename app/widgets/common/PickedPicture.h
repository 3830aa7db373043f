#pragma once
// A picture file the user picked, made ready to send: a file may have come from anywhere, so its bytes pass the
// same check as every picture from outside before any decoder sees them, and it is decoded (within the check's
// bounds, scaled inside its decoder where it is made smaller) and written again as JPEG on a worker thread, never
// on the interface's. A picture that is refused raises Refused, whose text says why in plain words; the caller
// shows it and sends nothing.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <stdexcept>

namespace picked_picture {

struct Options {
    int jpegQuality = 80;
    // The largest side it is written at; 0 keeps its own size (within the pixel cap).
    int maxSide = 1920;
    // Also a small picture of it scaled to cover these pixels (never up), for a form to show; none when empty.
    QSize preview;
};

struct Prepared {
    QByteArray jpeg;
    QImage preview;
};

class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why bytes that are no picture the app may decode are refused, in the words the user is shown.
[[nodiscard]] QString refusalText(const QByteArray& bytes);

// Safe on any thread: checks, decodes and writes the picture again as options say; raises Refused.
[[nodiscard]] Prepared prepare(const QByteArray& bytes, const Options& options);
// The file at path read whole; raises Refused when it is no regular file (told from the opened file: a FIFO, a
// socket or a device is never read), is larger than maxFileBytes (read no further) or cannot be read.
[[nodiscard]] QByteArray readPickedFile(const QString& path, qint64 maxFileBytes);
// readPickedFile, then prepare().
[[nodiscard]] Prepared prepareFile(const QString& path, qint64 maxFileBytes, const Options& options);

// The same on a worker thread, awaited on the calling one; a file is read on a thread of its own, never one of
// the shared pool, since the read may wait on whatever holds the file for as long as it likes.
[[nodiscard]] QCoro::Task<Prepared> prepareLater(QByteArray bytes, Options options);
[[nodiscard]] QCoro::Task<Prepared> prepareFileLater(QString path, qint64 maxFileBytes, Options options);

} // namespace picked_picture
