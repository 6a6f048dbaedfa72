// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/png_output.h"

#include <algorithm>
#include <cmath>

#include "clip/clip_test.h"
#include "tools/tambril_check/whole_file.h"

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
// frames between setjmp and the failure. The write callback stores the C++ error instead.
struct PngSink {
    WholeFile* file;
    std::string error;
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->file->Write(data, size);
    } catch (const std::exception& e) {
        sink->error = e.what();
        png_error(png, "write failed");
    }
}
void PngFlush(png_structp) {}
void PngWarning(png_structp, png_const_charp) {}

// False when libpng failed; its message is then in `message`.
bool EncodeRgb(png_structp png, png_infop info, int width, int height, const std::uint8_t* rgb) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, 3);  // flat pictures of few colours: fast is small enough
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; ++r) {
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(r) * width * 3));
    }
    png_write_end(png, info);
    return true;
}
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

void RenderFrame(PngMode mode, const ClipSettings& settings, int width, int height, const YCbCrPixel* pixels,
                 const std::uint8_t* keptMask, std::vector<std::uint8_t>& rgb) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    rgb.assign(count * 3, 0);
    ClipSettings lower = settings, upper = settings;
    lower.CheckUpper = false;
    upper.CheckLower = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* out = &rgb[i * 3];
        if (mode == PngMode::Clip) {
            if (keptMask[i]) HostToRgb8(pixels[i], out);
            continue;
        }
        if (!keptMask[i]) {
            HostToRgb8(pixels[i], out);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 3);
            continue;
        }
        const bool below = settings.CheckLower && IsOutOfRange(pixels[i], lower);
        const bool above = settings.CheckUpper && IsOutOfRange(pixels[i], upper);
        out[0] = above ? 255 : 0;
        out[1] = below ? 255 : 0;
        out[2] = above != below ? 255 : 0;
    }
}

void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
#ifdef TAMBRIL_CHECK_PNG
    WholeFile file(path);
    PngSink sink{&file, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw OutputError("cannot start libpng for " + path);
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    const bool written = EncodeRgb(png, info, width, height, rgb.data());
    png_destroy_write_struct(&png, &info);
    if (!written) throw OutputError(sink.error.empty() ? "libpng could not encode " + path : sink.error);
    file.Commit();
#else
    (void)width;
    (void)height;
    (void)rgb;
    throw OutputError("cannot write " + path + ": this build of tambril-check has no PNG output");
#endif
}
