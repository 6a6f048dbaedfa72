// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/png_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "clip/clip_test.h"

#ifdef TAMBRIL_CHECK_PNG
#include <png.h>
#endif

namespace {

std::uint8_t To8(double value) {
    const double scaled = value * (255.0 / 4096.0);
    return static_cast<std::uint8_t>(std::lround(std::clamp(scaled, 0.0, 255.0)));
}

#ifdef TAMBRIL_CHECK_PNG
// libpng is C: its errors leave by longjmp, so nothing with a destructor may live in the
// frames between setjmp and the failure. The write callback keeps the C++ error instead,
// and the rows are asked for outside libpng.
struct PngSink {
    ByteSink* sink;
    std::exception_ptr error;
    char message[160];  // libpng's own, for the error that names no C++ cause
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        out->sink->Write(data, size);
    } catch (...) {
        out->error = std::current_exception();
    }
    if (out->error) png_error(png, "write failed");
}
void PngFlush(png_structp) {}
void PngWarning(png_structp, png_const_charp) {}
// Keeps the message for the OutputError instead of printing it, as libpng would.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(out->message, sizeof out->message, "%s", message);
    png_longjmp(png, 1);
}

// False when libpng failed.
bool EncodeRgb(png_structp png, png_infop info, int width, int height, const PictureRows& rows, std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, 3);  // flat pictures of few colours: fast is small enough
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; ++r) {
        rows(r, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};
#endif

}  // namespace

bool PngAvailable() {
#ifdef TAMBRIL_CHECK_PNG
    return true;
#else
    return false;
#endif
}

void HostToRgb8(YCbCrPixel p, std::uint8_t rgb[3]) {
    const double y = p.Y, cb = p.Cb, cr = p.Cr;
    rgb[0] = To8(cr * 1.402 + y);
    rgb[1] = To8((y - cb * 0.344) - cr * 0.714);
    rgb[2] = To8(cb * 1.772 + y);
}

void RenderRow(PngMode mode, const ClipSettings& settings, int width, const YCbCrPixel* pixels,
               const std::uint8_t* kept, std::uint8_t* rgb) {
    ClipSettings lower = settings, upper = settings;
    lower.CheckUpper = false;
    upper.CheckLower = false;
    for (int i = 0; i < width; ++i) {
        std::uint8_t* out = rgb + 3 * i;
        if (!kept[i]) {
            if (mode == PngMode::Clip) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            HostToRgb8(pixels[i], out);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 3);
            continue;
        }
        if (mode == PngMode::Clip) {
            HostToRgb8(pixels[i], out);
            continue;
        }
        const bool below = settings.CheckLower && IsOutOfRange(pixels[i], lower);
        const bool above = settings.CheckUpper && IsOutOfRange(pixels[i], upper);
        out[0] = above ? 255 : 0;
        out[1] = below ? 255 : 0;
        out[2] = above != below ? 255 : 0;
    }
}

void WritePng(ByteSink& sink, int width, int height, const PictureRows& rows) {
#ifdef TAMBRIL_CHECK_PNG
    PngSink out{&sink, nullptr, ""};
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngError, PngWarning);
    writer.info = writer.png ? png_create_info_struct(writer.png) : nullptr;
    if (!writer.info) throw OutputError("cannot start libpng");
    png_set_write_fn(writer.png, &out, PngWrite, PngFlush);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    if (!EncodeRgb(writer.png, writer.info, width, height, rows, row.data())) {
        if (out.error) std::rethrow_exception(out.error);
        throw OutputError(std::string("libpng could not encode a picture: ") + out.message);
    }
#else
    (void)sink;
    (void)width;
    (void)height;
    (void)rows;
    throw OutputError("this build of tambril-check has no PNG output");
#endif
}
