// TAMBRIL — colour-range diagnostic filter.
#include "standin_host/frame_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Loads raw frames from disk into a HostFrameImage and renders such images as BMP pictures. Both
// public functions return false with a text in error when something fails, and the File handle
// closes itself on the early returns. Pixels go from bytes to signed 16-bit values on reading, and
// through ToByte to 8-bit colour on writing.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Bounds the arithmetic below: 16384 x 16384 pixels of 6 bytes are 1,610,612,736 bytes, which
// still fits a 32-bit size_t.
constexpr std::int32_t MaxSide = 16384;

// Adding 0.5 makes the truncating cast round to nearest: 2048 scales to 127.5 and gives 128. The
// clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::uint8_t ToByte(double v) {
    const double scaled = v * 255.0 / 4096.0 + 0.5;
    return scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<std::uint8_t>(scaled);
}

void Put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void Put32(std::uint8_t* p, std::uint32_t v) { Put16(p, v); Put16(p + 2, v >> 16); }

}  // namespace

bool ReadFrameFile(const char* path, HostFrameImage& frame, std::string& error) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        error = std::string("cannot open ") + path;
        return false;
    }
    char magic[16] = {};
    long width = 0, height = 0;
    // The width 15 leaves room for the terminator in magic. The newline is taken by fgetc, as
    // whitespace in the format would also swallow pixel bytes that happen to look like blanks.
    if (std::fscanf(file.get(), "%15s %ld %ld", magic, &width, &height) != 3 ||
        std::strcmp(magic, "TAMBRIL-FRAME") != 0 || std::fgetc(file.get()) != '\n') {
        error = std::string(path) + ": not a frame file (expected \"TAMBRIL-FRAME <width> <height>\")";
        return false;
    }
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) {
        error = std::string(path) + ": frame size out of range";
        return false;
    }
    frame.width = static_cast<std::int32_t>(width);
    frame.height = static_cast<std::int32_t>(height);
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> bytes(count * 6);
    // The extra fgetc must hit the end of the file, so a file that is too long is refused like one
    // that is too short.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fgetc(file.get()) != EOF) {
        error = std::string(path) + ": the pixel data is not width x height pixels long";
        return false;
    }
    frame.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = bytes.data() + 6 * i;
        // The int16 conversion restores the sign: bytes FF FF make 65535, stored as -1.
        frame.pixels[i] = {std::int16_t(b[0] | b[1] << 8), std::int16_t(b[2] | b[3] << 8), std::int16_t(b[4] | b[5] << 8)};
    }
    return true;
}

bool WriteFramePicture(const char* path, const HostFrameImage& frame, std::string& error,
                       const std::vector<bool>* marks) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    const std::uint32_t rowBytes = (3 * std::uint32_t(frame.width) + 3) & ~3u;
    const std::uint32_t dataBytes = rowBytes * std::uint32_t(frame.height);
    std::vector<std::uint8_t> bmp(54 + dataBytes, 0);
    std::uint8_t* h = bmp.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, 54 + dataBytes);
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, std::uint32_t(frame.width));
    Put32(h + 22, std::uint32_t(frame.height));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, dataBytes);
    for (std::int32_t r = 0; r < frame.height; ++r) {
        std::uint8_t* out = h + 54 + std::size_t(frame.height - 1 - r) * rowBytes;  // bottom-up
        for (std::int32_t c = 0; c < frame.width; ++c, out += 3) {
            const std::size_t i = std::size_t(r) * std::size_t(frame.width) + std::size_t(c);
            const YCbCrPixel p = frame.pixels[i];
            // BMP stores blue, green, red in that order, so yellow marks below are 0, 255, 255.
            out[0] = ToByte(p.Y + 1.772 * p.Cb);
            out[1] = ToByte(p.Y - 0.344 * p.Cb - 0.714 * p.Cr);
            out[2] = ToByte(p.Y + 1.402 * p.Cr);
            if (marks != nullptr) {
                const bool marked = (*marks)[i];
                out[0] = marked ? 0 : out[0] / 4;
                out[1] = marked ? 255 : out[1] / 4;
                out[2] = marked ? 255 : out[2] / 4;
            }
        }
    }
    const std::string partial = std::string(path) + ".partial";
    File file(std::fopen(partial.c_str(), "wb"));
    bool ok = file && std::fwrite(bmp.data(), 1, bmp.size(), file.get()) == bmp.size();
    // Closing can still fail while flushing, so its result counts too. It runs even after a short
    // write, and release() keeps the deleter from closing the file twice.
    ok = file && std::fclose(file.release()) == 0 && ok;
    if (ok) {
        std::remove(path);  // Windows' rename does not replace
        ok = std::rename(partial.c_str(), path) == 0;
    }
    if (!ok) {
        std::remove(partial.c_str());
        error = std::string("cannot write ") + path;
    }
    return ok;
}
