#pragma once
// Bytes for a decoder to read that stop being readable once a flag is set: every read after that fails, so a
// decoder reading them ends at its next read. It is its own device, not a QBuffer: decoders that find a QBuffer
// take its bytes directly and never read through it (Qt's JPEG reader does), so they would never see the flag.
// What a decoder does between two reads is not stopped by it, so a read may be made to end before each mark given
// (a JPEG's scan marker): the decoder then comes back for each scan's bytes, and a stop set meanwhile ends it
// before the next scan rather than after every scan it was given at once.
#include <QByteArray>
#include <QIODevice>
#include <atomic>

class StoppableDevice : public QIODevice {
public:
    // Open for reading from the first byte; `stop` may be null (never stopped) and must outlive the device. With a
    // mark, no read goes past the next place the mark begins (after the read's first byte).
    StoppableDevice(QByteArray bytes, const std::atomic<bool>* stop, QByteArray mark = {});

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return _bytes.size(); }
    // Reads asked of the device so far, the failed ones too.
    [[nodiscard]] int reads() const { return _reads; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QByteArray _bytes;
    const std::atomic<bool>* _stop;
    QByteArray _mark;
    int _reads = 0;
};
