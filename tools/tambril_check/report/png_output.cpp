#include "tools/tambril_check/report/png_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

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
    uLong crc = crc32(0, head + 4, 4);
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
    bool open = false;
    ~Deflater() {
        if (open) deflateEnd(&z);
    }
};

// The usual measure of a filtered row's size: the sum of its bytes as signed values.
std::uint64_t FilteredCost(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < count; ++i) cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(bytes[i])));
    return cost;
}

// Of the filters None, Sub and Up, the one whose output looks smallest by that measure,
// written into out[0..]; sub and up: room for a row each, the other filters' outputs.
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, std::uint8_t* out,
               std::uint8_t* sub, std::uint8_t* up) {
    // Each filter's output in full, in loops without a branch, then each one's cost.
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes, 3); ++i) sub[i] = row[i];
    for (std::size_t i = 3; i < bytes; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
    for (std::size_t i = 0; i < bytes; ++i) up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    const std::uint64_t cost[3] = {FilteredCost(row, bytes), FilteredCost(sub, bytes), FilteredCost(up, bytes)};
    const int filter = cost[1] < cost[0] ? (cost[2] < cost[1] ? 2 : 1) : (cost[2] < cost[0] ? 2 : 0);
    out[0] = static_cast<std::uint8_t>(filter);
    std::memcpy(out + 1, filter == 0 ? row : filter == 1 ? sub : up, bytes);
}


}  // namespace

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
    std::vector<std::uint8_t> row(bytes), above(bytes, 0), filtered(bytes + 1), sub(bytes), up(bytes), chunk(ChunkBytes);
    z_stream& z = deflater.z;
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    const auto drain = [&](int flush) {
        for (;;) {
            const int status = deflate(&z, flush);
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
        FilterRow(row.data(), above.data(), bytes, filtered.data(), sub.data(), up.data());
        std::swap(row, above);
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    WriteChunk(sink, "IEND", nullptr, 0);
}

namespace {

// Collects the bytes of a PNG in memory.
class StringSink : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    using ByteSink::Write;
    std::string bytes;
};

}  // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    StringSink sink;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    WritePng(sink, width, height, [&](int row, std::uint8_t* out) { std::memcpy(out, rgb.data() + row * stride, stride); });
    return std::move(sink.bytes);
}
