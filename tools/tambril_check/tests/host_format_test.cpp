// TAMBRIL — colour-range diagnostic filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip/x86/cpu_features.h"
#include "tools/tambril_check/host_format.h"

namespace {

struct MappingCase {
    int bits;
    bool full;
    bool chroma;
    std::int32_t sample;
    std::int32_t host;
    const char* why;
};

TEST(SampleMapping, PutsTheNominalRangeOnTheHostScale) {
    const MappingCase cases[] = {
        {8, false, false, 16, 0, "limited black"},
        {8, false, false, 235, 4096, "limited white"},
        {8, false, false, 0, -299, "below black: -299.25"},
        {8, false, false, 255, 4470, "above white: 4470.06"},
        {8, false, false, 126, 2057, "2057.35"},
        {8, false, true, 16, -2048, "limited chroma bottom"},
        {8, false, true, 240, 2048, "limited chroma top"},
        {8, false, true, 128, 0, "neutral"},
        {8, false, true, 0, -2341, "-2340.57"},
        {8, false, true, 255, 2322, "2322.29"},
        {10, false, false, 64, 0, "10-bit black"},
        {10, false, false, 940, 4096, "10-bit white"},
        {10, false, false, 1023, 4484, "4484.18"},
        {10, false, true, 64, -2048, "10-bit chroma bottom"},
        {10, false, true, 960, 2048, "10-bit chroma top"},
        {10, false, true, 512, 0, "10-bit neutral"},
        {12, false, false, 3760, 4096, "12-bit white"},
        {16, false, false, 60160, 4096, "16-bit white"},
        {16, false, true, 32768 + 7, 1, "16-bit: +0.5 rounds up"},
        {16, false, true, 32768 - 7, 0, "16-bit: -0.5 rounds up too"},
        {16, false, true, 32768 - 21, -1, "16-bit: -1.5 rounds up to -1"},
        {8, true, false, 0, 0, "full black"},
        {8, true, false, 255, 4096, "full white"},
        {8, true, false, 128, 2056, "2056.03"},
        {8, true, true, 0, -2056, "full chroma bottom: -2056.03"},
        {8, true, true, 255, 2040, "full chroma top: 2039.97"},
        {10, true, false, 1023, 4096, "10-bit full white"},
        {10, true, true, 512, 0, "10-bit full neutral"},
        {16, true, false, 65535, 4096, "16-bit full white"},
        {16, true, true, 0, -2048, "16-bit full chroma bottom: -2048.03"},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::int32_t got = c.chroma ? MapChromaSample(c.sample, c.bits, c.full) : MapLumaSample(c.sample, c.bits, c.full);
        EXPECT_EQ(got, c.host) << c.bits << "-bit " << (c.full ? "full" : "limited") << " sample " << c.sample;
    }
}

TEST(SampleMapping, EveryDepthAndRangeFitsInt16RisesAndMapsBlackToZero) {
    for (int bits = 8; bits <= 16; ++bits) {
        for (bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (full ? " full" : " limited"));
            EXPECT_EQ(MapLumaSample(BlackLumaSample(bits, full), bits, full), 0);
            EXPECT_EQ(MapChromaSample(NeutralChromaSample(bits), bits, full), 0);
            std::int32_t lastY = INT32_MIN, lastC = INT32_MIN;
            for (std::int32_t v = 0; v < (1 << bits); ++v) {
                const std::int32_t y = MapLumaSample(v, bits, full);
                const std::int32_t c = MapChromaSample(v, bits, full);
                ASSERT_GE(y, lastY);
                ASSERT_GE(c, lastC);
                ASSERT_GE(y, INT16_MIN);
                ASSERT_LE(y, INT16_MAX);
                ASSERT_GE(c, INT16_MIN);
                ASSERT_LE(c, INT16_MAX);
                lastY = y;
                lastC = c;
            }
        }
    }
}

// A frame whose every sample is different (within the depth), little-endian when wide.
Y4mFrame NumberedFrame(const Y4mFormat& f) {
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    const std::size_t samples = frame.data.size() / f.BytesPerSample();
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>((i * 37 + 11) % (1u << f.bitDepth));
        frame.data[i * f.BytesPerSample()] = static_cast<std::uint8_t>(v);
        if (f.BytesPerSample() == 2) frame.data[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return frame;
}

std::uint32_t SampleAt(const Y4mFormat& f, const Y4mFrame& frame, int plane, int x, int y) {
    const int w = plane == 0 ? f.width : f.ChromaWidth();
    const std::uint8_t* p = frame.Plane(f, plane) + (static_cast<std::size_t>(y) * w + x) * f.BytesPerSample();
    return f.BytesPerSample() == 2 ? p[0] | p[1] << 8 : p[0];
}

TEST(HostRowConverter, RepeatsEachChromaSampleOverItsPixelsInEveryLayout) {
    // Odd sizes: the last chroma sample of a row or column covers fewer pixels.
    for (const char* space : {"444", "422", "420jpeg", "411", "mono", "420p10", "444p16", "mono12", "422p12", "420p16", "444p9"}) {
      for (const char* size : {" W7 H5", " W1 H1", " W2 H2", " W37 H4", " W64 H2", " W50 H3"}) {
        for (const char* range : {"", " XCOLORRANGE=FULL"}) {
            const Y4mFormat f = ParseY4mHeader(std::string("YUV4MPEG2") + size + " C" + space + range);
            SCOPED_TRACE(f.headerLine);
            const Y4mFrame frame = NumberedFrame(f);
            HostRowConverter converter(f);
            std::vector<YCbCrPixel> row(f.width + 1, YCbCrPixel{111, 222, 333});
            for (int y = 0; y < f.height; ++y) {
                converter.ConvertRow(frame, y, row.data());
                for (int x = 0; x < f.width; ++x) {
                    const int cx = x >> f.chromaShiftX, cy = y >> f.chromaShiftY;
                    EXPECT_EQ(row[x].Y, MapLumaSample(SampleAt(f, frame, 0, x, y), f.bitDepth, f.fullRange)) << x << "," << y;
                    const std::int32_t cb = f.planes == 1 ? 0 : MapChromaSample(SampleAt(f, frame, 1, cx, cy), f.bitDepth, f.fullRange);
                    const std::int32_t cr = f.planes == 1 ? 0 : MapChromaSample(SampleAt(f, frame, 2, cx, cy), f.bitDepth, f.fullRange);
                    EXPECT_EQ(row[x].Cb, cb) << x << "," << y;
                    EXPECT_EQ(row[x].Cr, cr) << x << "," << y;
                }
                EXPECT_EQ(row[f.width].Y, 111) << "wrote past the row";
            }
        }
      }
    }
}

TEST(HostRowConverter, RefusesSamplesAboveTheBitDepth) {
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W4 H2 C420p10");
    Y4mFrame frame;
    frame.data.assign(f.FrameBytes(), 0);
    frame.Plane(f, 1)[2] = 0x00;  // Cb sample 1 of row 0 = 1024
    frame.Plane(f, 1)[3] = 0x04;
    HostRowConverter converter(f);
    std::vector<YCbCrPixel> row(4);
    try {
        converter.ConvertRow(frame, 1, row.data());
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("plane Cb, row 0, column 1: sample value 1024 is above the 10-bit maximum 1023"),
                  std::string::npos)
            << e.what();
    }
}

TEST(BuildClipViewFrame, KeepsKeptSamplesAndPaintsTheRestBlack) {
    // 5x3 4:2:0: chroma 3x2; the last chroma column covers one pixel column.
    for (const char* header : {"YUV4MPEG2 W5 H3 C420jpeg", "YUV4MPEG2 W5 H3 C420p10 XCOLORRANGE=FULL"}) {
        const Y4mFormat f = ParseY4mHeader(header);
        SCOPED_TRACE(header);
        Y4mFrame in = NumberedFrame(f);
        in.parameters = " Ixyz";
        const std::uint8_t mask[15] = {1, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 1};
        Y4mFrame out;
        BuildClipViewFrame(f, in, mask, out);
        EXPECT_EQ(out.parameters, " Ixyz");
        const std::uint32_t black = BlackLumaSample(f.bitDepth, f.fullRange), neutral = NeutralChromaSample(f.bitDepth);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(SampleAt(f, out, 0, x, y), mask[y * 5 + x] ? SampleAt(f, in, 0, x, y) : black) << x << "," << y;
        for (int plane = 1; plane <= 2; ++plane)
            for (int cy = 0; cy < 2; ++cy)
                for (int cx = 0; cx < 3; ++cx) {
                    const bool kept = (cx == 0 && cy == 0) || (cx == 2 && cy == 1);
                    EXPECT_EQ(SampleAt(f, out, plane, cx, cy), kept ? SampleAt(f, in, plane, cx, cy) : neutral)
                        << "plane " << plane << " " << cx << "," << cy;
                }
    }
}

}  // namespace

namespace {

TEST(FindIntegerMapping, ExistsForEvery8BitMappingAndIsExact) {
    for (bool full : {false, true}) {
        for (bool chroma : {false, true}) {
            SCOPED_TRACE(std::string(full ? "full " : "limited ") + (chroma ? "chroma" : "luma"));
            std::int32_t exact[256];
            for (int v = 0; v < 256; ++v) exact[v] = chroma ? MapChromaSample(v, 8, full) : MapLumaSample(v, 8, full);
            IntegerMapping m{};
            ASSERT_TRUE(FindIntegerMapping(exact, chroma ? 128 : full ? 0 : 16, full ? 255 : chroma ? 224 : 219, m));
            for (int v = 0; v < 256; ++v) {
                const std::int64_t value = (static_cast<std::int64_t>(v - m.offset) * m.multiplier + m.rounding);
                ASSERT_LT(std::abs(value), std::int64_t{1} << 31) << v;  // the AVX2 lanes are 32 bits
                ASSERT_EQ(value >> 16, exact[v]) << v;
            }
        }
    }
}

TEST(HostRowConverter, Uses16PixelRowsWhereTheCpuHasThem) {
    for (const char* header : {"YUV4MPEG2 W64 H2 C420jpeg", "YUV4MPEG2 W64 H2 C444 XCOLORRANGE=FULL", "YUV4MPEG2 W64 H2 C422"}) {
        const Y4mFormat f = ParseY4mHeader(header);
        EXPECT_STREQ(HostRowConverter(f).PathName(), DetectCpuFeatures().avx2 ? "avx2" : "tables") << header;
    }
    for (const char* header : {"YUV4MPEG2 W64 H2 C420p10", "YUV4MPEG2 W64 H2 C444p16 XCOLORRANGE=FULL",
                               "YUV4MPEG2 W64 H2 C422p12", "YUV4MPEG2 W64 H2 C420p9"}) {
        const Y4mFormat f = ParseY4mHeader(header);
        EXPECT_STREQ(HostRowConverter(f).PathName(), DetectCpuFeatures().avx2 ? "avx2" : "tables") << header;
    }
    EXPECT_STREQ(HostRowConverter(ParseY4mHeader("YUV4MPEG2 W64 H2 C411")).PathName(), "tables");
}

}  // namespace

namespace {

// Every sample value through the conversion in use (16 pixels at a time where the CPU has
// AVX2): luma, Cb and Cr each run through all 2^bits values.
TEST(HostRowConverter, GivesEverySampleValueExactly) {
    for (const char* space : {"444", "420jpeg", "444p9", "420p10", "422p12", "444p16"}) {
        for (const char* range : {"", " XCOLORRANGE=FULL"}) {
            const Y4mFormat probe = ParseY4mHeader(std::string("YUV4MPEG2 W1 H1 C") + space);
            const int values = 1 << probe.bitDepth;
            const int width = 512;
            const int height = std::max(1, (values << (probe.chromaShiftX + probe.chromaShiftY)) / width);
            const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                                               " C" + space + range);
            SCOPED_TRACE(f.headerLine);
            Y4mFrame frame;
            frame.data.resize(f.FrameBytes());
            const auto fill = [&](int plane, int shift) {  // plane's samples: 0, 1, 2, ... wrapping
                const std::size_t n = (plane ? f.ChromaBytes() : f.LumaBytes()) / f.BytesPerSample();
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t v = static_cast<std::uint32_t>((i + shift) % values);
                    frame.Plane(f, plane)[i * f.BytesPerSample()] = static_cast<std::uint8_t>(v);
                    if (f.BytesPerSample() == 2) frame.Plane(f, plane)[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            };
            fill(0, 0);
            fill(1, 0);
            fill(2, values / 3);  // Cr differs from Cb
            HostRowConverter converter(f);
            std::vector<YCbCrPixel> row(width);
            for (int y = 0; y < height; ++y) {
                converter.ConvertRow(frame, y, row.data());
                for (int x = 0; x < width; ++x) {
                    const int cx = x >> f.chromaShiftX, cy = y >> f.chromaShiftY;
                    const std::uint32_t sy = SampleAt(f, frame, 0, x, y);
                    const std::uint32_t scb = SampleAt(f, frame, 1, cx, cy), scr = SampleAt(f, frame, 2, cx, cy);
                    ASSERT_EQ(row[x].Y, MapLumaSample(sy, f.bitDepth, f.fullRange)) << "Y sample " << sy;
                    ASSERT_EQ(row[x].Cb, MapChromaSample(scb, f.bitDepth, f.fullRange)) << "Cb sample " << scb;
                    ASSERT_EQ(row[x].Cr, MapChromaSample(scr, f.bitDepth, f.fullRange)) << "Cr sample " << scr;
                }
            }
        }
    }
}

}  // namespace
