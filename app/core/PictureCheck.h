#pragma once
// What a picture from outside (a note's photo, a picture at a web address, an avatar) must be before any decoder
// sees its bytes. Only the two formats the app's content uses are let through, told from the bytes themselves
// (whatever the address or the answer calls them), so no other decoder installed on the machine is ever reached.
// The size is read from the header and held to a pixel cap. A JPEG is walked marker by marker: a progressive or
// multi-scan one makes the decoder keep every coefficient of the picture (2 bytes a sample) and walk all of them
// again for each scan, so its scans are counted and that buffer is held to the allocation limit; a JPEG or PNG
// whose end is missing is refused. The walk reads each byte once and allocates nothing.
#include <QByteArrayView>
#include <QSize>
#include <optional>

namespace picture {

enum class Format { Jpeg, Png };

struct Limits {
    // Width x height.
    qint64 maxPixels = 40'000'000;
    // What one decode may hold: the decoded picture (4 bytes a pixel at the pixel cap) and, apart from it, a
    // multi-scan JPEG's coefficient buffers.
    qint64 maxBufferBytes = 40'000'000LL * 4;
    // Scans of one JPEG: the usual progressive scripts write ten (eighteen for a four-component picture).
    int maxScans = 32;
};

struct Checked {
    Format format;
    QSize size;
    // Bytes of the coefficient buffers the decoder keeps for a multi-scan JPEG (0 for any other picture).
    qint64 bufferBytes = 0;
    int scans = 0;
};

// The picture's format and size when its bytes pass every check; none when it is refused.
[[nodiscard]] std::optional<Checked> check(QByteArrayView bytes, const Limits& limits = {});

// The name a decoder knows the format by ("jpeg", "png").
[[nodiscard]] const char* formatName(Format format);

} // namespace picture
