#include "core/StoppableDevice.h"

#include <cstring>

StoppableDevice::StoppableDevice(QByteArray bytes, const std::atomic<bool>* stop, QByteArray mark)
    : _bytes(std::move(bytes)), _stop(stop), _mark(std::move(mark)) {
    // Unbuffered: each read a decoder asks for is one read here, so none is served from what came before the stop.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 StoppableDevice::readData(char* data, qint64 maxSize) {
    ++_reads;
    if (_stop && _stop->load(std::memory_order_relaxed)) return -1;
    const qint64 at = pos();
    qint64 count = qBound<qint64>(0, qMin(maxSize, _bytes.size() - at), maxSize);
    if (!_mark.isEmpty() && count > 1) {
        // A mark that only begins within this read ends it too.
        const qint64 span = qMin<qint64>(count - 1 + _mark.size() - 1, _bytes.size() - at - 1);
        const qsizetype next = QByteArrayView(_bytes.constData() + at + 1, span).indexOf(_mark);
        if (next >= 0 && next + 1 < count) count = next + 1;
    }
    if (count > 0) std::memcpy(data, _bytes.constData() + at, size_t(count));
    return count;
}

qint64 StoppableDevice::writeData(const char*, qint64) { return -1; }
