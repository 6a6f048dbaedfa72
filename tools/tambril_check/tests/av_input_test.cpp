// Tests of how decoded frames' sample layouts are read (input/av_input.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "tools/tambril_check/input/av_input.h"

namespace {

// The Y4M format of a w x h frame in `layout`, as the reader describes it.
Y4mFormat FormatOf(const AvSampleLayout& layout, int width, int height) {
    Y4mFormat format;
    format.width = width;
    format.height = height;
    format.planes = layout.planes;
    format.chromaShiftX = layout.chromaShiftX;
    format.chromaShiftY = layout.chromaShiftY;
    format.bitDepth = layout.bits;
    return format;
}

// Alpha is taken off the count first: grey with alpha has two components and so no chroma, while
// YUV with alpha still counts three. Its alpha, component 3, is then full size like the luma.
bool IsChroma(const AVPixFmtDescriptor& d, int component) {
    const int colours = d.nb_components - ((d.flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0);
    return colours == 3 && (component == 1 || component == 2);
}

// Every pixel format of this FFmpeg that the reader takes, whatever its layout (planar,
// semi-planar, packed, big-endian, samples in the top bits of their words, with alpha):
// frames that libavutil's own writer (av_write_image_line2) fills from known samples, alpha
// included, are read back sample for sample, at sizes whose chroma rounds up.
TEST(AvSampleLayout, ReadsEveryFormatItTakesSampleForSample) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    std::vector<std::string> taken;
    int heldFormats = 0;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d)) {
        const AVPixelFormat pixelFormat = av_pix_fmt_desc_get_id(d);
        AvSampleLayout layout;
        // InputError is how a format is refused. Such formats are passed over here, and the list
        // of wanted names at the end catches one that should have been taken.
        try {
            layout = AvSampleLayoutOf(pixelFormat, 0);
        } catch (const InputError&) {
            continue;
        }
        taken.push_back(d->name);
        // Where chroma is halved both ways, 7x3 has 4x2 chroma samples and 34x5 has 17x3; 1x1
        // still has one.
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{7, 3}, std::pair{34, 5}}) {
            SCOPED_TRACE(std::string(d->name) + " " + std::to_string(width) + "x" + std::to_string(height));
            AVFrame* frame = av_frame_alloc();
            frame->format = pixelFormat;
            frame->width = width;
            frame->height = height;
            ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
            for (AVBufferRef* buffer : frame->buf) {
                if (buffer) std::memset(buffer->data, 0, buffer->size);  // the writer ORs samples in
            }
            const Y4mFormat format = FormatOf(layout, width, height);
            // One list per component of the descriptor. Alpha is filled too, so a reader that
            // mixed it into a colour sample would show up.
            std::vector<std::vector<std::uint16_t>> samples(d->nb_components);
            for (int c = 0; c < d->nb_components; ++c) {
                const int w = IsChroma(*d, c) ? format.ChromaWidth() : width;
                const int h = IsChroma(*d, c) ? format.ChromaHeight() : height;
                // The largest value of the depth, used as the mask as well: 1023 for 10 bits.
                const std::uint32_t top = (1u << d->comp[c].depth) - 1;
                samples[c].resize(static_cast<std::size_t>(w) * h);
                for (std::uint16_t& v : samples[c]) v = static_cast<std::uint16_t>(random() & top);
                samples[c][0] = static_cast<std::uint16_t>(top);  // every bit of the sample set
                for (int y = 0; y < h; ++y) {
                    // The last argument is the size in bytes of a source element: the samples lie
                    // in 16-bit words whatever the format's own depth.
                    av_write_image_line2(samples[c].data() + static_cast<std::size_t>(y) * w, frame->data, frame->linesize,
                                         d, 0, y, c, w, 2);
                }
            }
            Y4mFrame out;
            CopyAvFrame(layout, *frame, format, out);
            // Stops the test on a wrong size, since the loops below index the planes without a
            // check of their own.
            ASSERT_EQ(out.data.size(), format.FrameBytes());
            // Output plane p holds component p (Y, Cb, Cr), so one index serves both. Alpha has no
            // plane in the output and is not compared.
            for (int p = 0; p < layout.planes; ++p) {
                const std::uint8_t* plane = out.Plane(format, p);
                for (std::size_t i = 0; i < samples[p].size(); ++i) {
                    // Samples deeper than 8 bits take two bytes, low byte first: 0x34, 0x12 is
                    // read as 0x1234.
                    const unsigned got = format.bitDepth > 8 ? plane[2 * i] | plane[2 * i + 1] << 8 : plane[i];
                    if (got != samples[p][i]) {
                        ADD_FAILURE() << "plane " << p << " sample " << i << ": " << got << ", written " << samples[p][i];
                        // One mismatch per plane is enough; a misread layout could otherwise
                        // report nearly every sample.
                        break;
                    }
                }
            }
            // Held instead of copied where the rows are a Y4M frame's already: the same rows,
            // still there once the decoder's own reference is gone.
            Y4mFrame held;
            const bool isHeld = HoldAvFrame(layout, *frame, format, held);
            // Freed ahead of the `continue`, so that a frame that could not be held is released
            // too.
            av_frame_free(&frame);
            if (!isHeld) continue;
            ++heldFormats;
            for (int p = 0; p < layout.planes; ++p) {
                const int w = p == 0 ? width : format.ChromaWidth(), h = p == 0 ? height : format.ChromaHeight();
                for (int y = 0; y < h; ++y) {
                    // Compared row by row and only over the samples' width, because a decoder's
                    // rows can have padding after them. The other side is the copy, which was
                    // compared with the written samples above.
                    ASSERT_EQ(std::memcmp(held.Row(format, p, y), out.Row(format, p, y),
                                          static_cast<std::size_t>(w) * format.BytesPerSample()), 0)
                        << "plane " << p << " row " << y;
                }
            }
        }
    }
    // The count goes up once per size, so it is divided by the four sizes: 12 held frames are 3
    // formats.
    std::printf("%zu pixel formats taken, %d of them held as they are\n", taken.size(), heldFormats / 4);
    // With nothing held, the row comparison would never have run and the test would pass without
    // it.
    EXPECT_GT(heldFormats, 0);
    // The layouts named for the reader, where this FFmpeg has them, are among those taken.
    const char* const wanted[] = {
        "yuv420p", "yuvj420p", "yuv422p", "yuv444p", "yuv411p", "yuvj411p", "gray", "gray10le", "gray16be",
        "yuv420p10le", "yuv422p10be", "yuv444p12le", "yuv444p16be", "nv12", "nv21", "nv16", "nv20le", "nv24", "nv42",
        "p010le", "p010be", "p012le", "p016le", "p210le", "p212le", "p216be", "p410le", "p412le", "p416le",
        "yuyv422", "uyvy422", "yvyu422", "y210le", "y212le", "yuva420p", "yuva444p16be", "ya8", "ya16le", "ayuv64le",
        "vuya", "xv30le", "xv36le"};
    for (const char* name : wanted) {
        if (av_get_pix_fmt(name) == AV_PIX_FMT_NONE) continue;
        EXPECT_NE(std::find(taken.begin(), taken.end(), name), taken.end()) << name << " is refused";
    }
}

TEST(AvSampleLayout, DescribesTheY4mLayout) {
    struct Case {
        const char* name;
        int planes, bits, shiftX, shiftY;
        bool alpha, fullRange;
    };
    // `planes` counts the planes of the Y4M frame, not those in memory: nv24 and packed yuyv422
    // both give 3. Alpha is flagged but adds no plane, so ya16le has 1. The shifts are powers of
    // two: 2 and 0 for yuv411p mean a quarter of the width and the full height. `bits` is the
    // sample's depth, 10 for p010le, though its samples lie in 16-bit words.
    const Case cases[] = {
        {"yuv420p", 3, 8, 1, 1, false, false}, {"yuvj422p", 3, 8, 1, 0, false, true},
        {"yuv411p", 3, 8, 2, 0, false, false}, {"nv24", 3, 8, 0, 0, false, false},
        {"p010le", 3, 10, 1, 1, false, false}, {"p216be", 3, 16, 1, 0, false, false},
        {"yuyv422", 3, 8, 1, 0, false, false}, {"gray12be", 1, 12, 0, 0, false, false},
        {"ya16le", 1, 16, 0, 0, true, false},  {"yuva444p10le", 3, 10, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AvSampleLayout layout = AvSampleLayoutOf(av_get_pix_fmt(c.name), 0);
        EXPECT_EQ(layout.planes, c.planes);
        EXPECT_EQ(layout.bits, c.bits);
        EXPECT_EQ(layout.chromaShiftX, c.shiftX);
        EXPECT_EQ(layout.chromaShiftY, c.shiftY);
        EXPECT_EQ(layout.alpha, c.alpha);
        EXPECT_EQ(layout.fullRange, c.fullRange);
    }
}

TEST(AvSampleLayout, RefusesWhatItCannotReadExactlyAndSaysWhy) {
    struct Case {
        const char* name;
        const char* message;
    };
    // Each message is a part to be found in the error's text, not the whole of it; the first row
    // also covers the reason that follows the format's name.
    const Case cases[] = {
        {"gbrp10le", "stream 3 is RGB (gbrp10le): the check needs Y'CbCr samples as coded"},
        {"rgb24", "stream 3 is RGB (rgb24)"},
        {"pal8", "stream 3 is palette (pal8)"},
        {"bayer_rggb16le", "stream 3 is Bayer raw (bayer_rggb16le)"},
        {"xyz12le", "stream 3 is XYZ (xyz12le)"},
        {"grayf32le", "stream 3 is floating point (grayf32le)"},
        {"monob", "stream 3 is bit-packed (monob)"},
        {"uyyvyy411", "stream 3 is packed 4:1:1 (uyyvyy411)"},
        {"yuv440p", "stream 3 has 4:4:0 (yuv440p)"},
        {"yuv410p", "stream 3 has 4:1:0 (yuv410p)"},
        {"vaapi", "stream 3 is in hardware frames (vaapi)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The second argument is the stream number that the message must name, here 3.
            AvSampleLayoutOf(av_get_pix_fmt(c.name), 3);
            // Reached only when nothing was thrown; without it a format wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "taken";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
