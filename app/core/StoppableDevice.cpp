#include "core/StoppableDevice.h"

#include <cstring>

StoppableDevice::StoppableDevice(QByteArray bytes, const std::atomic<bool>* stop)
    : _bytes(std::move(bytes)), _stop(stop) {
    // Unbuffered: each read a decoder asks for is one read here, so none is served from what came before the stop.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 StoppableDevice::readData(char* data, qint64 maxSize) {
    ++_reads;
    if (_stop && _stop->load(std::memory_order_relaxed)) return -1;
    const qint64 at = pos();
    const qint64 count = qBound<qint64>(0, qMin(maxSize, _bytes.size() - at), maxSize);
    if (count > 0) std::memcpy(data, _bytes.constData() + at, size_t(count));
    return count;
}

qint64 StoppableDevice::writeData(const char*, qint64) { return -1; }
