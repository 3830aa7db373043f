#include "core/PictureCheck.h"

#include <algorithm>
#include <array>

namespace picture {
namespace {

class Bytes {
public:
    explicit Bytes(QByteArrayView bytes) : _data(reinterpret_cast<const uchar*>(bytes.data())), _size(bytes.size()) {}
    [[nodiscard]] qsizetype size() const { return _size; }
    [[nodiscard]] bool has(qsizetype pos, qsizetype count) const { return pos >= 0 && count >= 0 && pos <= _size - count; }
    [[nodiscard]] uchar at(qsizetype pos) const { return _data[pos]; }
    [[nodiscard]] quint32 be16(qsizetype pos) const { return quint32(_data[pos]) << 8 | _data[pos + 1]; }
    [[nodiscard]] quint32 be32(qsizetype pos) const { return be16(pos) << 16 | be16(pos + 2); }
    // The first 0xFF at or after pos, or size().
    [[nodiscard]] qsizetype nextFF(qsizetype pos) const {
        const uchar* found = std::find(_data + pos, _data + _size, uchar(0xFF));
        return found - _data;
    }

private:
    const uchar* _data;
    qsizetype _size;
};

constexpr qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

struct Frame {
    bool progressive = false;
    QSize size;
    qint64 bufferBytes = 0;
    int components = 0;
    std::array<uchar, 4> ids{};
    // Each component's blocks, rounded up to whole units of its sampling (what an interleaved scan walks).
    std::array<qint64, 4> blocks{};
};

// A frame header (`length` counts its own two bytes; `pos` is where the rest begins): 8-bit samples, one to four
// components with sampling factors of one to four, a size within the cap. Fills in the bytes of the coefficient
// buffers the decoder keeps when it holds the whole picture: per component, its blocks rounded up to whole units
// of its sampling, 64 samples of 2 bytes a block.
std::optional<Frame> readFrame(const Bytes& b, qsizetype pos, quint32 length, bool progressive, const Limits& limits) {
    if (length < 8) return std::nullopt;
    const int precision = b.at(pos);
    const qint64 height = b.be16(pos + 1);
    const qint64 width = b.be16(pos + 3);
    const int components = b.at(pos + 5);
    if (precision != 8 || width == 0 || height == 0 || components < 1 || components > 4) return std::nullopt;
    if (length != quint32(8 + 3 * components)) return std::nullopt;
    if (width * height > limits.maxPixels) return std::nullopt;
    std::array<int, 4> h{}, v{};
    int hMax = 1, vMax = 1;
    for (int i = 0; i < components; ++i) {
        const uchar factors = b.at(pos + 6 + 3 * i + 1);
        h[i] = factors >> 4;
        v[i] = factors & 0x0F;
        if (h[i] < 1 || h[i] > 4 || v[i] < 1 || v[i] > 4) return std::nullopt;
        hMax = std::max(hMax, h[i]);
        vMax = std::max(vMax, v[i]);
    }
    Frame frame;
    frame.progressive = progressive;
    frame.size = QSize(int(width), int(height));
    frame.components = components;
    for (int i = 0; i < components; ++i) {
        frame.ids[i] = b.at(pos + 6 + 3 * i);
        for (int j = 0; j < i; ++j)
            if (frame.ids[j] == frame.ids[i]) return std::nullopt; // the decoder could not tell them apart
        const qint64 blocksWide = ceilDiv(ceilDiv(width * h[i], qint64(hMax) * 8), h[i]) * h[i];
        const qint64 blocksHigh = ceilDiv(ceilDiv(height * v[i], qint64(vMax) * 8), v[i]) * v[i];
        frame.blocks[i] = blocksWide * blocksHigh;
        frame.bufferBytes += frame.blocks[i] * 64 * 2;
    }
    return frame;
}

struct Scan {
    int components = 0;
    // Every block of each component it codes: what it makes the decoder walk.
    qint64 blocks = 0;
};

// A scan header (`length` counts its own two bytes; `pos` is where the rest begins). None when it names a
// component the frame does not have, or one component twice.
std::optional<Scan> readScan(const Bytes& b, qsizetype pos, quint32 length, const Frame& frame) {
    if (length < 6) return std::nullopt;
    const int count = b.at(pos);
    if (count < 1 || count > 4 || length != quint32(6 + 2 * count)) return std::nullopt;
    Scan scan{count, 0};
    std::array<bool, 4> named{};
    for (int i = 0; i < count; ++i) {
        const uchar id = b.at(pos + 1 + 2 * i);
        int found = -1;
        for (int j = 0; j < frame.components; ++j)
            if (frame.ids[j] == id) found = j;
        if (found < 0 || named[found]) return std::nullopt;
        named[found] = true;
        scan.blocks += frame.blocks[found];
    }
    return scan;
}

enum class Marker { Bare, Segment, Refused };

// How the decoder reads a marker met between segments or ending a scan's coded data. Only the segments it reads
// by their length are skipped by theirs here. Every other marker it refuses: met between segments it ends the
// decode, but met inside a scan with a restart interval, a reserved one (0x02 to 0xBF) is read past byte by byte
// looking for the next restart, so whatever its length seems to hold (scans among them) is decoded. Skipping it
// by its length would leave those scans uncounted, so a picture holding one is refused, wherever it stands.
Marker markerKind(uchar marker) {
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) return Marker::Bare; // no segment
    switch (marker) {
    case 0xC0: case 0xC1: case 0xC2: // frames (which of them is read is decided by the caller)
    case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
    case 0xC4: // Huffman tables
    case 0xCC: // arithmetic conditioning
    case 0xDA: // a scan
    case 0xDB: // quantisers
    case 0xDC: // the number of lines
    case 0xDD: // the restart interval
    case 0xFE: // a comment
        return Marker::Segment;
    default:
        // Application segments; everything else (reserved, JPG extensions, a second start, the hierarchical
        // markers) is a marker the decoder does not read by its length.
        return marker >= 0xE0 && marker <= 0xEF ? Marker::Segment : Marker::Refused;
    }
}

std::optional<Checked> checkJpeg(const Bytes& b, const Limits& limits) {
    std::optional<Frame> frame;
    int scans = 0;
    bool firstScanPartial = false; // it leaves components for later scans
    qint64 walked = 0;
    qsizetype pos = 2;
    for (;;) {
        // Between segments: anything up to the next marker is skipped (as the decoder does), fill bytes too.
        pos = b.nextFF(pos);
        while (b.has(pos, 2) && b.at(pos + 1) == 0xFF) ++pos;
        if (!b.has(pos, 2)) return std::nullopt; // no end of picture: cut off
        const uchar marker = b.at(pos + 1);
        pos += 2;
        if (marker == 0xD9) break; // end of picture
        const Marker kind = markerKind(marker);
        if (kind == Marker::Refused) return std::nullopt;
        if (kind == Marker::Bare) continue;
        if (!b.has(pos, 2)) return std::nullopt;
        const quint32 length = b.be16(pos);
        if (length < 2 || !b.has(pos, length)) return std::nullopt;
        const qsizetype body = pos + 2;
        pos += length;
        const bool frameMarker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameMarker) {
            // Huffman-coded sequential or progressive only; one frame.
            if ((marker != 0xC0 && marker != 0xC1 && marker != 0xC2) || frame) return std::nullopt;
            frame = readFrame(b, body, length, marker == 0xC2, limits);
            if (!frame) return std::nullopt;
            if (frame->progressive && frame->bufferBytes > limits.maxBufferBytes) return std::nullopt;
            continue;
        }
        if (marker != 0xDA) continue;
        // A scan: its header, then coded data up to the next marker that is not a stuffed byte or a restart.
        if (!frame || ++scans > limits.maxScans) return std::nullopt;
        const auto scan = readScan(b, body, length, *frame);
        if (!scan) return std::nullopt;
        if (scans == 1) firstScanPartial = scan->components < frame->components;
        walked += scan->blocks;
        if (walked > limits.maxScanBlocks) return std::nullopt;
        for (;;) {
            pos = b.nextFF(pos);
            if (!b.has(pos, 2)) return std::nullopt; // the scan is cut off
            const uchar next = b.at(pos + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            if (next == 0xFF) {
                ++pos;
                continue;
            }
            break;
        }
    }
    if (!frame || scans == 0) return std::nullopt;
    // The decoder holds the whole picture's coefficients for a progressive frame or a first scan that codes only
    // some components. A sequential one whose first scan codes them all is read as it goes; should later scans
    // follow, it is counted as held whole all the same, which can only refuse more.
    const bool keptWhole = frame->progressive || firstScanPartial || scans > 1;
    if (keptWhole && frame->bufferBytes > limits.maxBufferBytes) return std::nullopt;
    return Checked{Format::Jpeg, frame->size, keptWhole ? frame->bufferBytes : 0, scans, walked};
}

constexpr quint32 chunkType(const char (&name)[5]) {
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8 |
           quint32(uchar(name[3]));
}

constexpr quint32 kIhdr = chunkType("IHDR");
constexpr quint32 kPlte = chunkType("PLTE");
constexpr quint32 kIdat = chunkType("IDAT");
constexpr quint32 kIend = chunkType("IEND");

// The chunks that draw a PNG: the four critical ones and the side chunks that change its pixels' values.
bool drawsPng(quint32 type) {
    switch (type) {
    case kIhdr:
    case kPlte:
    case kIdat:
    case kIend:
    case chunkType("tRNS"):
    case chunkType("gAMA"):
    case chunkType("cHRM"):
    case chunkType("sRGB"): return true;
    default: return false;
    }
}

// A chunk's type is critical when its first letter is upper case: a decoder must refuse what it does not know.
bool critical(quint32 type) { return (type & 0x20000000) == 0; }

std::optional<Checked> checkPng(const Bytes& b, const Limits& limits) {
    // The header chunk comes first; then every chunk must be whole, up to the closing one.
    qsizetype pos = 8;
    if (!b.has(pos, 8 + 13 + 4) || b.be32(pos) != 13 || b.be32(pos + 4) != kIhdr) return std::nullopt;
    const qint64 width = b.be32(pos + 8);
    const qint64 height = b.be32(pos + 12);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    if (width * height > limits.maxPixels) return std::nullopt;
    for (;;) {
        if (!b.has(pos, 12)) return std::nullopt;
        const quint32 length = b.be32(pos);
        const quint32 type = b.be32(pos + 4);
        if (length > 0x7FFFFFFF || !b.has(pos + 8, qsizetype(length) + 4)) return std::nullopt;
        if (critical(type) && !drawsPng(type)) return std::nullopt;
        pos += 12 + qsizetype(length);
        if (type == kIend) break;
    }
    return Checked{Format::Png, QSize(int(width), int(height))};
}

} // namespace

std::optional<Checked> check(QByteArrayView bytes, const Limits& limits) {
    const Bytes b(bytes);
    if (b.has(0, 3) && b.at(0) == 0xFF && b.at(1) == 0xD8 && b.at(2) == 0xFF) return checkJpeg(b, limits);
    static constexpr uchar kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.has(0, 8) && std::equal(std::begin(kPngSignature), std::end(kPngSignature),
                                  reinterpret_cast<const uchar*>(bytes.data())))
        return checkPng(b, limits);
    return std::nullopt;
}

QByteArray decoderBytes(const QByteArray& bytes, const Checked& checked) {
    if (checked.format != Format::Png) return bytes;
    const Bytes b(bytes);
    // The walk of checkPng, which these bytes passed: every chunk is whole, up to the end chunk.
    QByteArray kept;
    bool dropped = false;
    qsizetype from = 0; // the bytes from here to pos are kept, in one piece
    qsizetype pos = 8;
    for (;;) {
        const qsizetype length = qsizetype(b.be32(pos));
        const quint32 type = b.be32(pos + 4);
        const qsizetype next = pos + 12 + length;
        if (!drawsPng(type)) {
            if (!dropped) kept.reserve(bytes.size());
            dropped = true;
            kept.append(bytes.constData() + from, pos - from);
            from = next;
        }
        pos = next;
        if (type == kIend) break;
    }
    if (!dropped) return pos == bytes.size() ? bytes : bytes.left(pos);
    kept.append(bytes.constData() + from, pos - from);
    return kept;
}

const char* formatName(Format format) { return format == Format::Jpeg ? "jpeg" : "png"; }

} // namespace picture
