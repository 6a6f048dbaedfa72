// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/png_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "tools/tambril_check/caption.h"

#include <zlib.h>

namespace {

// Clamping before rounding keeps the result within a byte, so negative values give 0 and anything
// past 4096 gives 255. Halves round up: 2048 scales to 127.5 and gives 128.
std::uint8_t To8(double value) {
    const double scaled = value * (255.0 / 4096.0);
    return static_cast<std::uint8_t>(std::lround(std::clamp(scaled, 0.0, 255.0)));
}

// PNG's big-endian 32-bit numbers.
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data and the CRC of type and data.
void WriteChunk(ByteSink& sink, const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    Put32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC starts with the four type letters and carries on through the data; the length is
    // left out, as PNG requires.
    uLong crc = crc32(0, head + 4, 4);
    // An empty chunk such as IEND passes a null pointer. Given one, crc32 returns its starting
    // value, which would lose the CRC of the type.
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    Put32(tail, static_cast<std::uint32_t>(crc));
    sink.Write(head, 8);
    if (size > 0) sink.Write(data, size);
    sink.Write(tail, 4);
}

// The compressed rows go out in IDAT chunks of up to this many bytes.
constexpr std::size_t ChunkBytes = 1 << 16;

// zlib's stream, ended however the picture ends.
struct Deflater {
    z_stream z{};
    // Set only once deflateInit has succeeded, so that the destructor never ends a stream that was
    // not started.
    bool open = false;
    ~Deflater() {
        if (open) deflateEnd(&z);
    }
};

// Of the filters None, Sub and Up, the one whose output looks smallest by the usual
// measure (the sum of the bytes as signed values); written into out[0..].
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, std::uint8_t* out) {
    std::uint64_t cost[3] = {0, 0, 0};
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto magnitude = [](int v) { return static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(v))); };
        // Differences wrap to a byte and count by their distance from zero: 250 is read as -6 and
        // costs 6, not 250.
        cost[0] += magnitude(row[i]);
        // Sub predicts from the same channel one pixel back, three bytes earlier; the first pixel
        // has no left neighbour and is predicted from 0.
        cost[1] += magnitude(row[i] - (i >= 3 ? row[i - 3] : 0));
        cost[2] += magnitude(row[i] - above[i]);
    }
    // Ties go to the lower filter number: equal costs choose None over Sub, and Sub over Up.
    const int filter = cost[1] < cost[0] ? (cost[2] < cost[1] ? 2 : 1) : (cost[2] < cost[0] ? 2 : 0);
    out[0] = static_cast<std::uint8_t>(filter);
    for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= 3 ? row[i - 3] : 0;
        out[1 + i] = static_cast<std::uint8_t>(filter == 0 ? row[i] : filter == 1 ? row[i] - left : row[i] - above[i]);
    }
}


}  // namespace

void HostToRgb8(YCbCrPixel p, std::uint8_t rgb[3]) {
    // Cb and Cr are used as signed offsets around zero, so a pixel with both at 0 is grey. Y 2048,
    // Cb 0, Cr 1000 gives red 3450, green 1334 and blue 2048, which become 215, 83 and 128.
    const double y = p.Y, cb = p.Cb, cr = p.Cr;
    rgb[0] = To8(cr * 1.402 + y);
    rgb[1] = To8((y - cb * 0.344) - cr * 0.714);
    rgb[2] = To8(cb * 1.772 + y);
}

void ChannelSides(YCbCrPixel pixel, const ClipSettings& settings, ColourMatrix matrix, bool above[3], bool below[3]) {
    if (const MatrixWeights* w = WeightsOf(matrix)) {
        // A standard's channels in integer form against the bounds scaled alike: exact.
        const ScaledBounds bounds = ScaleBounds(*w, settings);
        const std::int64_t y = pixel.Y, cb = pixel.Cb, cr = pixel.Cr;
        const std::int64_t forms[3] = {RedBlueScale * y + w->redCr * cr, w->greenScale * y - w->greenCb * cb - w->greenCr * cr,
                                       RedBlueScale * y + w->blueCb * cb};
        for (int c = 0; c < 3; ++c) {
            // Both comparisons are strict, so a value exactly on a bound is in range.
            below[c] = forms[c] < bounds.lower[c];
            above[c] = forms[c] > bounds.upper[c];
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // Without standard weights the clip test itself is asked, up to six times, with one
        // channel and one side switched on, so its single yes or no answers for just that pair.
        ClipSettings one{settings.Tolerance, c == 0, c == 1, c == 2, false, false};
        one.CheckLower = settings.CheckLower;
        // `one` switches its channel on whatever the caller chose, so the caller's own switch has
        // to be checked here.
        below[c] = (c == 0 ? settings.CheckRed : c == 1 ? settings.CheckGreen : settings.CheckBlue) &&
                   settings.CheckLower && IsOutOfRange(pixel, one);
        // The lower side must be off before the upper one is asked about, or a pixel that is too
        // low would also be reported as above.
        one.CheckLower = false;
        one.CheckUpper = settings.CheckUpper;
        above[c] = (c == 0 ? settings.CheckRed : c == 1 ? settings.CheckGreen : settings.CheckBlue) &&
                   settings.CheckUpper && IsOutOfRange(pixel, one);
    }
}

void RenderRow(PngMode mode, const ClipSettings& settings, ColourMatrix matrix, int width, int row,
               const YCbCrPixel* pixels, const std::uint8_t* kept, std::uint8_t* rgb) {
    for (int i = 0; i < width; ++i) {
        std::uint8_t* out = rgb + 3 * i;
        if (mode == PngMode::Clip) {
            if (kept[i]) {
                HostToRgb8(pixels[i], out);
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            continue;
        }
        if (!kept[i]) {
            HostToRgb8(pixels[i], out);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 3);
            continue;
        }
        bool above[3], below[3];
        ChannelSides(pixels[i], settings, matrix, above, below);
        // The row goes in as y so that the stripes run on diagonally from one row to the next.
        OverlayMarking(above, below, i, row, out);
    }
}

void OverlayMarking(const bool above[3], const bool below[3], int x, int y, std::uint8_t rgb[3]) {
    const bool anyAbove = above[0] || above[1] || above[2];
    const bool anyBelow = below[0] || below[1] || below[2];
    // The stripes show what is below; between them, what is above, or black.
    const bool* shown = StripeAt(x, y) ? (anyBelow ? below : above) : (anyAbove ? above : nullptr);
    for (int c = 0; c < 3; ++c) rgb[c] = shown != nullptr && shown[c] ? 255 : 0;
}

void WritePng(ByteSink& sink, int width, int height, const PictureRows& rows) {
    // 8-bit RGB, no interlace: signature, IHDR, IDAT chunks, IEND.
    static const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    sink.Write(Signature, 8);
    std::uint8_t header[13] = {};
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB
    WriteChunk(sink, "IHDR", header, sizeof header);

    Deflater deflater;
    // Flat pictures of few colours: fast is small enough.
    if (deflateInit(&deflater.z, 3) != Z_OK) throw OutputError("cannot start zlib");
    deflater.open = true;
    const std::size_t bytes = static_cast<std::size_t>(width) * 3;
    // `above` starts as zeros, which is what PNG prescribes for the row before the first.
    // `filtered` has one byte more than a row, for the filter number: a width of 4 gives 12 bytes
    // and 13.
    std::vector<std::uint8_t> row(bytes), above(bytes, 0), filtered(bytes + 1), chunk(ChunkBytes);
    z_stream& z = deflater.z;
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    // Runs deflate until it has taken all the input or, with Z_FINISH, until the stream ends. A
    // chunk is written only when the buffer is full or at the end, so compressed bytes carry over
    // between rows and IDAT boundaries do not follow them.
    const auto drain = [&](int flush) {
        for (;;) {
            const int status = deflate(&z, flush);
            // Z_BUF_ERROR is let through: it only means that a further call, made after the buffer
            // was emptied, found nothing to do.
            if (status == Z_STREAM_ERROR) throw OutputError("zlib could not compress a picture");
            if (z.avail_out == 0 || (flush == Z_FINISH && status == Z_STREAM_END)) {
                const std::size_t full = chunk.size() - z.avail_out;
                if (full > 0) WriteChunk(sink, "IDAT", chunk.data(), full);
                z.next_out = chunk.data();
                z.avail_out = static_cast<uInt>(chunk.size());
                if (status == Z_STREAM_END) return;
                continue;
            }
            if (flush == Z_NO_FLUSH && z.avail_in == 0) return;
        }
    };
    for (int r = 0; r < height; ++r) {
        rows(r, row.data());
        FilterRow(row.data(), above.data(), bytes, filtered.data());
        // The row just filtered becomes the one above the next, and the older buffer is reused for
        // reading. This has to come after FilterRow, which needs both.
        std::swap(row, above);
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        // Returns only when `filtered` is used up, so the next row may overwrite it.
        drain(Z_NO_FLUSH);
    }
    // Writes what zlib still holds; IEND must follow the last IDAT.
    drain(Z_FINISH);
    WriteChunk(sink, "IEND", nullptr, 0);
}
