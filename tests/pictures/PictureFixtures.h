#pragma once
// Pictures for the picture tests: ordinary ones as the app writes them, and hostile ones made from them by hand
// (a header's size changed, empty scans added, the end cut off).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>

namespace pictures_test {

inline QByteArray encoded(const QImage& image, const char* format, bool progressive = false, int quality = 85) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data();
}

inline QImage filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QByteArray jpeg(int width, int height, bool progressive = false) {
    return encoded(filled(width, height, qRgb(30, 160, 60)), "jpeg", progressive);
}

inline QByteArray segment(uchar marker, const QByteArray& body) {
    QByteArray out;
    const int length = int(body.size()) + 2;
    out += char(0xFF);
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    return out + body;
}

// A frame header of width x height, one component per sampling byte (0x11 for 1 x 1, 0x22 for 2 x 2).
inline QByteArray frame(uchar marker, int width, int height, const QList<uchar>& sampling) {
    QByteArray body;
    body += char(8);
    body += char(height >> 8);
    body += char(height & 0xFF);
    body += char(width >> 8);
    body += char(width & 0xFF);
    body += char(sampling.size());
    for (int i = 0; i < sampling.size(); ++i) {
        body += char(i + 1);
        body += char(sampling[i]);
        body += char(0);
    }
    return segment(marker, body);
}

// A scan header naming the given components (as frame() numbers them, from 1), each with tables 0, over the
// coefficients from `first` to `last`.
inline QByteArray scanHeader(const QList<int>& ids, int first = 0, int last = 63) {
    QByteArray body(1, char(ids.size()));
    for (const int id : ids) body += char(id), body += char(0);
    body += char(first);
    body += char(last);
    return segment(0xDA, body + char(0));
}

// The components 1 to count.
inline QList<int> allOf(int count) {
    QList<int> ids;
    for (int id = 1; id <= count; ++id) ids << id;
    return ids;
}

// The scan of the first component's DC bits, and the ten bytes of an empty scan refining them.
inline QByteArray dcScan() { return segment(0xDA, QByteArray::fromHex("01010000" "0000")) + QByteArray::fromHex("1234"); }
inline QByteArray emptyScan() { return segment(0xDA, QByteArray::fromHex("0101000000" "10")); }

// Only markers, no tables: enough for the checks, which never decode. The first scan codes every component (the
// DC bits of all of them, as a progressive encoder begins; a sequential picture's one scan), the others refine
// the first component's.
inline QByteArray sketch(uchar sof, int width, int height, const QList<uchar>& sampling, int scans = 1) {
    QByteArray out = QByteArray::fromHex("FFD8") + frame(sof, width, height, sampling);
    for (int i = 0; i < scans; ++i)
        out += scanHeader(i == 0 ? allOf(int(sampling.size())) : QList<int>{1}, 0, 0) + QByteArray::fromHex("1234");
    return out + QByteArray::fromHex("FFD9");
}

// A sequential JPEG a decoder reads, of one scan coding the components `coded` (as frame() numbers them) of a
// frame of width x height with one component per sampling byte. Its tables are a quantiser of ones and Huffman
// codes of one bit (a DC difference of 0; the end of a block), and its coded data is cut short after a few bytes,
// so a decoder draws it flat, warning, whatever its size. When the scan codes only some of the components, the
// decoder keeps every coefficient of the picture until its end, waiting for the scans that would code the rest.
inline QByteArray oneScan(int width, int height, const QList<uchar>& sampling, const QList<int>& coded) {
    QByteArray out = QByteArray::fromHex("FFD8") + segment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    out += frame(0xC0, width, height, sampling);
    QByteArray tables;
    for (const uchar table : {uchar(0x00), uchar(0x10)}) {
        tables += char(table);
        QByteArray counts(16, 0);
        counts[0] = 1;
        tables += counts;
        tables += char(0x00);
    }
    out += segment(0xC4, tables);
    return out + scanHeader(coded) + QByteArray(4, 0) + QByteArray::fromHex("FFD9");
}

// A real progressive JPEG whose header claims width x height, with `scans` empty scans before its end: each one
// makes a decoder walk every block of that size again.
inline QByteArray manyScans(int width, int height, int scans) {
    QByteArray bytes = jpeg(64, 64, true);
    const qsizetype sof = bytes.indexOf(QByteArray::fromHex("FFC2"));
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    QByteArray empty;
    for (int i = 0; i < scans; ++i) empty += emptyScan();
    bytes.insert(bytes.size() - 2, empty);
    return bytes;
}

// A real progressive JPEG whose header claims width x height with every component at full resolution: a decoder
// keeps 2 bytes a sample of each for all its scans, beside the picture itself.
inline QByteArray fullResolution(int width, int height) {
    QByteArray bytes = manyScans(width, height, 0);
    const qsizetype sof = bytes.indexOf(QByteArray::fromHex("FFC2"));
    bytes[sof + 11] = char(0x11); // the first component's sampling, as the other two
    return bytes;
}

// Bits packed first bit first, a 0xFF byte followed by a stuffed zero, the last byte filled with ones.
class EntropyBits {
public:
    void put(quint32 bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            _byte = _byte << 1 | ((bits >> i) & 1);
            if (++_count == 8) flush();
        }
    }
    QByteArray done() {
        while (_count) put(1, 1);
        return _out;
    }

private:
    void flush() {
        _out += char(_byte);
        if (uchar(_byte) == 0xFF) _out += char(0);
        _byte = _count = 0;
    }
    QByteArray _out;
    int _byte = 0;
    int _count = 0;
};

// A grey progressive JPEG that decodes: its first scan (the DC bits, cut short) and `refinements` + 1 scans of
// every AC coefficient coded as end-of-band runs of 32,767 blocks, a few bytes each whatever the size, each making
// the decoder walk every coefficient of every block again.
inline QByteArray refinedGrey(int width, int height, int refinements) {
    QByteArray out = QByteArray::fromHex("FFD8") + segment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    out += frame(0xC2, width, height, {0x11});
    QByteArray tables;
    for (const uchar table : {uchar(0x00), uchar(0x10)}) { // one code of one bit: a DC difference of 0, EOB14
        tables += char(table);
        QByteArray counts(16, 0);
        counts[0] = 1;
        tables += counts;
        tables += char(table == 0x00 ? 0x00 : 0xE0);
    }
    out += segment(0xC4, tables);
    out += segment(0xDA, QByteArray::fromHex("010100000000")) + QByteArray(4, 0);
    EntropyBits runs;
    for (qint64 left = qint64((width + 7) / 8) * ((height + 7) / 8); left > 0; left -= 32767) {
        runs.put(0, 1);
        runs.put(0x3FFF, 14);
    }
    const QByteArray eob = runs.done();
    out += segment(0xDA, QByteArray::fromHex("010100013F01")) + eob;
    for (int i = 0; i < refinements; ++i) out += segment(0xDA, QByteArray::fromHex("010100013F10")) + eob;
    return out + QByteArray::fromHex("FFD9");
}

// A grey progressive JPEG as refinedGrey(width, height, 0), given a restart interval of one block or none, whose
// first coded scan is followed by a segment of `marker` whose length holds `hidden` more refinement scans. A walk
// that skips the segment by its length counts two scans; a decoder that reads past the marker byte by byte,
// looking for a restart, decodes every scan inside it.
inline QByteArray hiddenScans(uchar marker, bool restarts, int hidden, int width = 2048, int height = 2048) {
    QByteArray out = refinedGrey(width, height, 0);
    out.chop(2); // its end
    if (restarts) {
        const qsizetype firstScan = out.indexOf(QByteArray::fromHex("FFDA"));
        out.insert(firstScan, segment(0xDD, QByteArray::fromHex("0001")));
    }
    EntropyBits run; // each refinement: one end-of-band run of 32,767 blocks
    run.put(0, 1);
    run.put(0x3FFF, 14);
    const QByteArray eob = run.done();
    QByteArray inside;
    for (int i = 0; i < hidden; ++i) inside += segment(0xDA, QByteArray::fromHex("010100013F10")) + eob;
    return out + segment(marker, inside) + QByteArray::fromHex("FFD9");
}

inline quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline QByteArray be32(quint32 value) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) out += char(value >> shift);
    return out;
}

// A PNG chunk with its checksum.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

// Deflated as a PNG's side chunks carry it (a zlib stream).
inline QByteArray deflated(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// A PNG with `chunks` put right after its header chunk.
inline QByteArray pngWith(const QByteArray& png, const QByteArray& chunks) {
    QByteArray out = png;
    out.insert(8 + 12 + 13, chunks);
    return out;
}

inline QString dataAddress(const QByteArray& bytes, const char* type = "image/jpeg") {
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(type)) + QString::fromLatin1(bytes.toBase64());
}

} // namespace pictures_test
