#pragma once
// What a picture from outside (a note's photo, a picture at a web address, an avatar) must be before any decoder
// sees its bytes. Only the two formats the app's content uses are let through, told from the bytes themselves
// (whatever the address or the answer calls them), so no other decoder installed on the machine is ever reached.
// The size is read from the header and held to a pixel cap. A JPEG is walked marker by marker: a progressive one,
// one of more than one scan, or one whose first scan codes only some of its components makes the decoder keep
// every coefficient of the picture (2 bytes a sample), so that buffer is held to the allocation limit; each scan
// makes the decoder walk every 8 x 8 block of the components it codes, whatever its few bytes say, so the scans
// are counted and so are the blocks they walk together (the decoder's work). The walk reads the markers as the
// decoder does: it skips by its length only a segment the decoder skips by its length, and refuses every other
// marker (reserved ones among them: inside a scan with a restart interval the decoder reads past one byte by byte,
// so scans its length seems to hold are decoded). A scan naming a component the frame lacks, or one component
// twice, is refused. A PNG is walked chunk by chunk; one with a critical chunk no decoder
// knows is refused. A JPEG or PNG whose end is missing is refused. The walk reads each byte once and allocates
// nothing; decoderBytes() then gives what the decoder reads: a JPEG's bytes as they are, a PNG's with only the
// chunks that draw it.
#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <optional>

namespace picture {

enum class Format { Jpeg, Png };

struct Limits {
    // Width x height.
    qint64 maxPixels = 40'000'000;
    // What one decode may hold: the decoded picture (4 bytes a pixel at the pixel cap) and, apart from it, the
    // coefficient buffers of a JPEG the decoder keeps whole.
    qint64 maxBufferBytes = 40'000'000LL * 4;
    // Scans of one JPEG: the usual progressive scripts write ten (eighteen for a four-component picture).
    int maxScans = 32;
    // Blocks walked by all scans together: the usual progressive scripts walk each block of a picture at most six
    // times (ten scans of a colour photo at half-resolution colour, six of a grey one), so six times the blocks the
    // buffer limit allows (128 bytes a block). Thirty scans of a picture near the pixel cap are well over it.
    qint64 maxScanBlocks = 6 * (maxBufferBytes / 128);
};

struct Checked {
    Format format;
    QSize size;
    // Bytes of the coefficient buffers the decoder keeps for a JPEG it holds whole (0 for any other picture).
    qint64 bufferBytes = 0;
    int scans = 0;
    // Blocks walked by all the scans of a JPEG (0 for a PNG).
    qint64 scanBlocks = 0;
};

// The picture's format and size when its bytes pass every check; none when it is refused.
[[nodiscard]] std::optional<Checked> check(QByteArrayView bytes, const Limits& limits = {});

// What the decoder is given of bytes that passed check(): a JPEG's bytes as they are; a PNG's rebuilt with only
// the chunks that draw it (the header, palette, transparency, gamma, chromaticities, sRGB intent, the pixel data
// and the end), each copied whole with its checksum. Text chunks (compressed or not), colour profiles and every
// other side chunk are left out, so the decoder never inflates or keeps them: what a PNG's decode holds is its
// picture and a few rows. The bytes are shared, not copied, when there is nothing to leave out.
[[nodiscard]] QByteArray decoderBytes(const QByteArray& bytes, const Checked& checked);

// The name a decoder knows the format by ("jpeg", "png").
[[nodiscard]] const char* formatName(Format format);

} // namespace picture
