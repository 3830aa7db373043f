#pragma once
// Bytes for a decoder to read that stop being readable once a flag is set: every read after that fails, so a
// decoder reading them ends at its next read. It is its own device, not a QBuffer: decoders that find a QBuffer
// take its bytes directly and never read through it (Qt's JPEG reader does), so they would never see the flag.
// What a decoder does between two reads (a JPEG's scans once their bytes are in) is not stopped by it.
#include <QByteArray>
#include <QIODevice>
#include <atomic>

class StoppableDevice : public QIODevice {
public:
    // Open for reading from the first byte; `stop` may be null (never stopped) and must outlive the device.
    StoppableDevice(QByteArray bytes, const std::atomic<bool>* stop);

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
    int _reads = 0;
};
