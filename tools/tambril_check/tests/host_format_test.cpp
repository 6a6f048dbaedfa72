// Tests of the mapping from samples to host pixels and of the clip view (check/host_format.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "tools/tambril_check/check/host_format.h"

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

// C444alpha: the alpha plane is not checked; the view carries it over as read, also where
// every pixel is black, and writes the planes before it as for 4:4:4.
TEST(BuildClipViewFrame, KeepsTheAlphaPlaneAsRead) {
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W3 H2 C444alpha");
    const Y4mFrame in = NumberedFrame(f);
    const std::uint8_t mask[6] = {0, 1, 0, 0, 0, 0};
    Y4mFrame out;
    out.data.assign(f.FrameBytes(), 0xEE);  // what a reused buffer held before
    BuildClipViewFrame(f, in, mask, out);
    ASSERT_EQ(out.data.size(), 4u * 6);
    for (int i = 0; i < 6; ++i) {
        const int x = i % 3, y = i / 3;
        EXPECT_EQ(SampleAt(f, out, 0, x, y), mask[i] ? SampleAt(f, in, 0, x, y) : 16u) << i;
        EXPECT_EQ(SampleAt(f, out, 1, x, y), mask[i] ? SampleAt(f, in, 1, x, y) : 128u) << i;
        EXPECT_EQ(SampleAt(f, out, 2, x, y), mask[i] ? SampleAt(f, in, 2, x, y) : 128u) << i;
        EXPECT_EQ(out.Plane(f, 3)[i], in.Plane(f, 3)[i]) << i;
    }
}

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

// ---- Every layout the reader accepts, through each conversion --------------------------

// A layout by the name after C in the header, and whether the AVX2 conversion covers it.
struct Layout {
    std::string space;
    bool avx2;
};

std::vector<Layout> AcceptedLayouts() {
    std::vector<Layout> layouts = {{"444", true},      {"422", true}, {"420jpeg", true}, {"420paldv", true},
                                   {"420mpeg2", true}, {"420", true}, {"411", false},    {"mono", false}};
    for (int bits = 9; bits <= 16; ++bits) {
        for (const Layout& deep : {Layout{"444p", true}, Layout{"422p", true}, Layout{"420p", true}, Layout{"mono", false}}) {
            layouts.push_back({deep.space + std::to_string(bits), deep.avx2});
        }
    }
    return layouts;
}

struct ConversionCase {
    Layout layout;
    bool full;
    const char* path;  // "tables" or "avx2"
};

void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << "C" << c.layout.space << (c.full ? " full" : " limited") << " through " << c.path;
}

std::vector<ConversionCase> ConversionCases() {
    std::vector<ConversionCase> cases;
    for (const Layout& layout : AcceptedLayouts()) {
        for (bool full : {false, true}) {
            for (const char* path : {"tables", "avx2"}) cases.push_back({layout, full, path});
        }
    }
    return cases;
}

Y4mFormat Format(const ConversionCase& c, int width, int height) {
    return ParseY4mHeader("YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " C" + c.layout.space +
                          (c.full ? " XCOLORRANGE=FULL" : ""));
}

bool Avx2Runs() {
    const ClipPath* path = FindClipPath("avx2");
    return path != nullptr && path->available();
}

// A frame whose sample `index` of plane `plane` (counted along the rows) is value(plane, index).
template <typename Value>
Y4mFrame FilledFrame(const Y4mFormat& f, Value value) {
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    for (int plane = 0; plane < f.planes; ++plane) {
        std::uint8_t* p = frame.Plane(f, plane);
        const std::size_t samples = (plane == 0 ? f.LumaBytes() : f.ChromaBytes()) / f.BytesPerSample();
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint32_t v = value(plane, i);
            p[i * f.BytesPerSample()] = static_cast<std::uint8_t>(v);
            if (f.BytesPerSample() == 2) p[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return frame;
}

// Rows tall enough that each plane holds at least `samples` samples.
int RowsFor(const Y4mFormat& f, std::size_t samples) {
    const std::size_t lumaRows = (samples + f.width - 1) / f.width;
    const std::size_t chromaRows = f.planes == 1 ? 0 : (samples + f.ChromaWidth() - 1) / f.ChromaWidth() << f.chromaShiftY;
    return static_cast<int>(std::max(lumaRows, chromaRows));
}

// Both ends of the code range, the ends of the nominal range and neutral chroma with their
// neighbours, the 16-bit rounding ties, and a walk over the whole range.
std::vector<std::uint32_t> EdgeAndWalkValues(int bits) {
    const std::int64_t max = (std::int64_t{1} << bits) - 1, s = std::int64_t{1} << (bits - 8);
    std::vector<std::uint32_t> values;
    for (std::int64_t centre : {std::int64_t{0}, max, 16 * s, 235 * s, 240 * s, 128 * s, max / 2}) {
        for (std::int64_t v = centre - 1; v <= centre + 1; ++v) {
            if (v >= 0 && v <= max) values.push_back(static_cast<std::uint32_t>(v));
        }
    }
    if (bits == 16) values.insert(values.end(), {32768 + 7, 32768 - 7, 32768 - 21});
    for (std::int64_t v = 0; v <= max; v += max / 89 + 1) values.push_back(static_cast<std::uint32_t>(v));
    return values;
}

constexpr YCbCrPixel Sentinel{0x7E7E, -0x7E7F, 0x7E7E};  // beyond what any sample maps to
constexpr int Guard = 4;                                  // sentinel pixels on either side of a row

// Converts every row and compares every pixel with MapLumaSample and MapChromaSample of its
// samples, the chroma sample repeated over the pixels it covers; the pixels before and after
// the row must keep the sentinel they start with. Names the first pixel that differs.
::testing::AssertionResult ConvertsExactly(const HostRowConverter& converter, const Y4mFormat& f, const Y4mFrame& frame) {
    std::vector<YCbCrPixel> buffer(static_cast<std::size_t>(f.width) + 2 * Guard);
    for (int y = 0; y < f.height; ++y) {
        std::fill(buffer.begin(), buffer.end(), Sentinel);
        converter.ConvertRow(frame, y, buffer.data() + Guard);
        for (int x = -Guard; x < f.width + Guard; ++x) {
            const YCbCrPixel got = buffer[x + Guard];
            YCbCrPixel want = Sentinel;
            std::uint32_t samples[3] = {};
            if (x >= 0 && x < f.width) {
                samples[0] = SampleAt(f, frame, 0, x, y);
                want.Y = static_cast<std::int16_t>(MapLumaSample(samples[0], f.bitDepth, f.fullRange));
                want.Cb = want.Cr = 0;  // mono
                if (f.planes == 3) {
                    samples[1] = SampleAt(f, frame, 1, x >> f.chromaShiftX, y >> f.chromaShiftY);
                    samples[2] = SampleAt(f, frame, 2, x >> f.chromaShiftX, y >> f.chromaShiftY);
                    want.Cb = static_cast<std::int16_t>(MapChromaSample(samples[1], f.bitDepth, f.fullRange));
                    want.Cr = static_cast<std::int16_t>(MapChromaSample(samples[2], f.bitDepth, f.fullRange));
                }
            }
            if (got.Y != want.Y || got.Cb != want.Cb || got.Cr != want.Cr) {
                return ::testing::AssertionFailure()
                       << f.headerLine << " through " << converter.PathName() << ", row " << y << ", pixel " << x
                       << (x < 0 || x >= f.width ? " (outside the row)" : "") << ": samples " << samples[0] << " "
                       << samples[1] << " " << samples[2] << " gave " << got.Y << " " << got.Cb << " " << got.Cr
                       << ", want " << want.Y << " " << want.Cb << " " << want.Cr;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class HostRowConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(HostRowConversion, GivesEveryPixelItsSamplesMapping) {
    const ConversionCase& c = GetParam();
    const Y4mFormat probe = Format(c, 1, 1);

    // Left to choose, the converter takes the AVX2 rows wherever they cover the layout and the
    // clip library's avx2 path runs; asked for a conversion, it runs that one or refuses.
    EXPECT_STREQ(HostRowConverter(probe).PathName(), c.layout.avx2 && Avx2Runs() ? "avx2" : "tables");
    const bool runs = std::string(c.path) == "tables" || (c.layout.avx2 && Avx2Runs());
    const char* const whyNot = HostRowConverter::WhyNot(probe, c.path);
    ASSERT_EQ(whyNot == nullptr, runs) << (whyNot ? whyNot : "no reason given");
    if (!runs) {
        EXPECT_THROW(static_cast<void>(HostRowConverter(probe, c.path)), std::invalid_argument);
        GTEST_SKIP() << whyNot;
    }
    ASSERT_STREQ(HostRowConverter(probe, c.path).PathName(), c.path);

    // Every sample value in every plane, at a width of whole blocks of 16: with AVX2, every
    // value goes through the 16-pixel rows. Cr runs a third of the range ahead of Cb.
    const std::uint32_t values = 1u << probe.bitDepth;
    {
        const Y4mFormat wide = Format(c, 512, 1);
        const Y4mFormat f = Format(c, 512, RowsFor(wide, values));
        const HostRowConverter converter(f, c.path);
        const Y4mFrame frame = FilledFrame(f, [&](int plane, std::size_t i) {
            return static_cast<std::uint32_t>((i + (plane == 2 ? values / 3 : 0)) % values);
        });
        ASSERT_TRUE(ConvertsExactly(converter, f, frame));
    }

    // Every width up to two blocks of 16 and three more, a few beyond and an odd full-HD row,
    // each 1, 2 and enough rows (an odd number) that every plane runs through the extremes and
    // a walk over the range: the last chroma sample of a row or column may cover fewer pixels.
    const std::vector<std::uint32_t> picked = EdgeAndWalkValues(probe.bitDepth);
    std::vector<int> widths;
    for (int w = 1; w <= 35; ++w) widths.push_back(w);
    widths.insert(widths.end(), {37, 50, 64, 1921});
    for (int width : widths) {
        const int tall = RowsFor(Format(c, width, 1), picked.size()) | 1;
        for (int height : {1, 2, tall}) {
            const Y4mFormat f = Format(c, width, height);
            const HostRowConverter converter(f, c.path);
            const Y4mFrame frame = FilledFrame(f, [&](int plane, std::size_t i) {
                return picked[(i + static_cast<std::size_t>(plane) * 7) % picked.size()];
            });
            ASSERT_TRUE(ConvertsExactly(converter, f, frame));
        }
    }

    // A sample above the depth's maximum, the first or the last of each plane's last row, ends
    // the row that reads it with a message naming it; a row that does not read it converts.
    // At width 40 the first is read by the 16-pixel rows, the last after them. (8- and 16-bit
    // samples have no value above their maximum.)
    if (probe.bitDepth == 8 || probe.bitDepth == 16) return;
    const char* const planeNames[] = {"Y", "Cb", "Cr"};
    for (int width : {5, 40}) {
        const Y4mFormat f = Format(c, width, 4);
        const HostRowConverter converter(f, c.path);
        std::vector<YCbCrPixel> row(f.width);
        for (int plane = 0; plane < f.planes; ++plane) {
            const int w = plane == 0 ? f.width : f.ChromaWidth(), h = plane == 0 ? f.height : f.ChromaHeight();
            for (int column : {0, w - 1}) {
                for (std::uint32_t bad : {values, 0xFFFFu}) {
                    const std::size_t at = static_cast<std::size_t>(w) * (h - 1) + column;
                    const Y4mFrame frame = FilledFrame(f, [&](int p, std::size_t i) { return p == plane && i == at ? bad : 0; });
                    const std::string what = std::string(planeNames[plane]) + " column " + std::to_string(column) +
                                             " width " + std::to_string(width) + " value " + std::to_string(bad);
                    EXPECT_NO_THROW(converter.ConvertRow(frame, 0, row.data())) << what;
                    try {
                        converter.ConvertRow(frame, f.height - 1, row.data());
                        ADD_FAILURE() << "no error for " << what;
                    } catch (const InputError& e) {
                        EXPECT_EQ(std::string(e.what()), "plane " + std::string(planeNames[plane]) + ", row " +
                                                             std::to_string(h - 1) + ", column " + std::to_string(column) +
                                                             ": sample value " + std::to_string(bad) + " is above the " +
                                                             std::to_string(f.bitDepth) + "-bit maximum " +
                                                             std::to_string(values - 1))
                            << what;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, HostRowConversion, ::testing::ValuesIn(ConversionCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             return "C" + info.param.layout.space + (info.param.full ? "_full_" : "_limited_") +
                                    info.param.path;
                         });

}  // namespace
