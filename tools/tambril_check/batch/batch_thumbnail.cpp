// The index's small pictures: a PNG of ours read back, shrunk by whole blocks, written again.
#include "tools/tambril_check/batch/batch_thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <zlib.h>

#include "tools/tambril_check/report/png_output.h"

namespace {

// Takes a base64 PNG out of an HTML page and makes a smaller PNG of it. PageOverlay finds the
// picture's text and has Base64Decode turn it into bytes; ShrinkPng sends PNG bytes through
// DecodePng, averages square blocks of the RGB rows and passes them to EncodePng. The decoders
// report failure with false, the other two with an empty string. Get32 reads PNG's big-endian
// numbers and leaves the bounds check to its caller.
std::uint32_t Get32(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Picks the neighbour nearest to a + b - c. Ties must go to a, then b, as PNG encoders assume the
// same order. With 10, 20 and 12 the estimate is 18, so b is taken.
int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The picture's RGB bytes, rows one after another; false when it is not a PNG we read.
bool DecodePng(const std::string& png, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string data;
    bool header = false;
    // A chunk has 12 bytes around its data: length, type and checksum, 4 each. The condition also
    // keeps the subtraction below from wrapping.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = Get32(png, at);
        if (length > png.size() - at - 12) return false;
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            // Exactly 13 bytes make the reads up to at + 20 stay inside the chunk.
            if (length != 13) return false;
            width = static_cast<int>(Get32(png, at + 8));
            height = static_cast<int>(Get32(png, at + 12));
            // 8 bits, RGB, deflate, adaptive filters, no interlace
            if (png[at + 16] != 8 || png[at + 17] != 2 || png[at + 18] != 0 || png[at + 19] != 0 || png[at + 20] != 0) {
                return false;
            }
            if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return false;
            header = true;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream and can be inflated only once joined.
            data.append(png, at + 8, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (!header) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // Each row carries one filter byte ahead of its pixels: 481 bytes for a width of 160.
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(height));
    uLongf size = static_cast<uLongf>(raw.size());
    // Too much data makes uncompress fail; too little shows only in the size it returns.
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) != Z_OK ||
        size != raw.size()) {
        return false;
    }
    rgb.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = raw.data() + (stride + 1) * static_cast<std::size_t>(y);
        std::uint8_t* out = rgb.data() + stride * static_cast<std::size_t>(y);
        const std::uint8_t* above = y > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // Neighbours come from rows already restored, three bytes back for the same colour,
            // and count as 0 outside the picture.
            const int a = i >= 3 ? out[i - 3] : 0, b = above ? above[i] : 0, c = above && i >= 3 ? above[i - 3] : 0;
            int v = in[1 + i];
            switch (in[0]) {
            case 0: break;
            case 1: v += a; break;
            case 2: v += b; break;
            case 3: v += (a + b) / 2; break;
            case 4: v += Paeth(a, b, c); break;
            default: return false;
            }
            // Filters work modulo 256: 250 + 10 is stored as 4.
            out[i] = static_cast<std::uint8_t>(v);
        }
    }
    return true;
}

}  // namespace

// Collects 6 bits a character and emits a byte whenever 8 are there: "TWFu" gives "Man". Decoding
// ends at the first '=', and leftover bits are dropped.
bool Base64Decode(const std::string& text, std::string& out) {
    out.clear();
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

std::string PageOverlay(const std::string& page, const std::string& frame) {
    // As report/html_report.cpp writes a worst frame: <figure class="frame" data-frame="N">,
    // then its clip view and its overlay, each an <img> with the PNG in a data URI.
    const std::string figure = "<figure class=\"frame\" data-frame=\"" + frame + "\">";
    // The closing quote in the searched text keeps frame 1 from matching frame 12.
    const std::size_t start = page.find(figure);
    if (start == std::string::npos) return "";
    const std::size_t end = page.find("</figure>", start);
    const std::size_t overlay = page.find("<img class=\"overlay\"", start);
    const std::string data = "src=\"data:image/png;base64,";
    const std::size_t from = overlay == std::string::npos ? overlay : page.find(data, overlay);
    // An overlay beyond this figure's end belongs to a later frame and must not be taken.
    if (from == std::string::npos || from > end) return "";
    const std::size_t to = page.find('"', from + data.size());
    std::string png;
    if (to == std::string::npos || !Base64Decode(page.substr(from + data.size(), to - from - data.size()), png)) return "";
    return png;
}

std::string ShrinkPng(const std::string& png, int maxWidth) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (!DecodePng(png, width, height, rgb)) return "";
    // Rounded up so the result never exceeds maxWidth, which must be at least 1: 1920 to 160 gives
    // 12, 1930 gives 13 and a width of 148. A narrower picture keeps its size.
    const int scale = (width + maxWidth - 1) / maxWidth;
    // A height below the scale would otherwise give no rows: 8 / 12 is 0.
    const int w = std::max(1, width / scale), h = std::max(1, height / scale);
    std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0, n = 0;
                for (int dy = 0; dy < scale && y * scale + dy < height; ++dy) {
                    for (int dx = 0; dx < scale && x * scale + dx < width; ++dx, ++n) {
                        sum += rgb[(static_cast<std::size_t>(y * scale + dy) * width + (x * scale + dx)) * 3 + c];
                    }
                }
                // `n` counts only pixels inside the picture, and n / 2 rounds to nearest: a sum of
                // 7 over 4 gives 2.
                small[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return EncodePng(w, h, small);
}
