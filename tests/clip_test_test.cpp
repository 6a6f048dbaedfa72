// TAMBRIL — colour-range diagnostic filter.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "clip/clip_test.h"
#include "host/filter_declaration.h"
#include "tests/clip_cases.h"

namespace {

bool SamePixel(YCbCrPixel a, YCbCrPixel b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

TEST(IsOutOfRange, DecidesEveryKnownCase) {
    for (const ClipCase& c : clip_cases::Cases) {
        SCOPED_TRACE(c.why);
        // A true result means the pixel is kept; a pixel that gives false is one ProcessFrame sets
        // to zeros, as the tests below expect.
        EXPECT_EQ(IsOutOfRange(c.pixel, c.settings), c.kept)
            << "Y=" << c.pixel.Y << " Cb=" << c.pixel.Cb << " Cr=" << c.pixel.Cr;
    }
}

// The host's records around one frame, with the current values as the host keeps them.
struct HostFrame {
    std::vector<YCbCrPixel> buffer;
    // Tolerance 16 gives the range -16 to 4112. This value and the five ones equal the defaults
    // that the FilterTable test expects.
    std::array<std::int32_t, 1> slider{16};
    std::array<std::int32_t, 5> checks{1, 1, 1, 1, 1};
    FilterInstance instance{};
    FrameInfo frame{};

    // The instance points into this object's own arrays, so a test can change slider or checks
    // after construction and ProcessFrame reads the new values. A copied HostFrame would still
    // point at the original's arrays.
    HostFrame(int width, int height, int pitch, std::size_t bufferPixels) : buffer(bufferPixels) {
        instance.sliderValues = slider.data();
        instance.checkValues = checks.data();
        frame = FrameInfo{0x1234, buffer.data(), 0x5678, width, height, pitch};
    }
};

constexpr YCbCrPixel Kept{-200, 0, 0};       // below -16 in every channel
constexpr YCbCrPixel InRange{1000, 10, -10};  // well inside the range
constexpr YCbCrPixel Guard{0x7AAA, 0x7BBB, 0x7CCC};

TEST(ProcessFrame, WalksOnlyTheWidthOfEveryRowAndLeavesPaddingAlone) {
    // 5 x 3 inside a pitch of 7: columns 5 and 6 of every row are padding.
    HostFrame host(5, 3, 7, 7 * 3);
    for (std::size_t i = 0; i < host.buffer.size(); ++i) {
        const std::size_t column = i % 7;
        // The pitch is odd, so the pattern shifts from row to row: column 0 is InRange in row 0 (i
        // = 0) and Kept in row 1 (i = 7).
        host.buffer[i] = column >= 5 ? Guard : (i % 2 ? Kept : InRange);
    }
    const FrameInfo before = host.frame;

    EXPECT_EQ(ProcessFrame(&host.instance, &host.frame), 1);

    for (std::size_t i = 0; i < host.buffer.size(); ++i) {
        const std::size_t column = i % 7;
        const YCbCrPixel expected = column >= 5 ? Guard : (i % 2 ? Kept : YCbCrPixel{0, 0, 0});
        EXPECT_TRUE(SamePixel(host.buffer[i], expected)) << "pixel " << i;
    }
    EXPECT_EQ(std::memcmp(&before, &host.frame, sizeof before), 0) << "the frame record changed";
}

TEST(ProcessFrame, NegativePitchWalksRowsBackwardsFromTheBufferAddress) {
    // Three rows of 4 in a pitch of -6: row r starts 6 r pixels before the address.
    HostFrame host(4, 3, -6, 6 * 3);
    for (YCbCrPixel& p : host.buffer) p = Guard;
    YCbCrPixel* const start = host.buffer.data() + 12;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) start[-6 * r + c] = c == r ? Kept : InRange;
    // The constructor aimed the frame at the start of the buffer, from where row 1 would begin six
    // pixels too early. From pixel 12 the rows begin at 12, 6 and 0.
    host.frame.pixels = start;

    EXPECT_EQ(ProcessFrame(&host.instance, &host.frame), 1);

    for (int i = 0; i < 18; ++i) {
        const int offset = i - 12;  // from the buffer address
        // The dividend is never negative, so the division rounds down. For i = 7 the offset is -5,
        // r = 10 / 6 = 1 and c = 1, a Kept pixel; for i = 11 the offset is -1, r = 1 and c = 5,
        // which is padding.
        const int r = (5 - offset) / 6;  // offset is at most 5
        const int c = offset + 6 * r;
        YCbCrPixel expected = Guard;
        if (r >= 0 && r < 3 && c >= 0 && c < 4) expected = c == r ? Kept : YCbCrPixel{0, 0, 0};
        EXPECT_TRUE(SamePixel(host.buffer[i], expected)) << "buffer pixel " << i;
    }
}

TEST(ProcessFrame, ProcessesNothingForEmptyOrNegativeSizes) {
    const struct { int width, height; } sizes[] = {{0, 3}, {3, 0}, {-1, 3}, {3, -1}, {-5, -5}, {INT32_MIN, 2}};
    for (const auto size : sizes) {
        HostFrame host(size.width, size.height, 3, 9);
        // An InRange pixel turns to zeros when processed, so a single one visited by mistake shows
        // up below.
        for (YCbCrPixel& p : host.buffer) p = InRange;
        EXPECT_EQ(ProcessFrame(&host.instance, &host.frame), 1);
        for (const YCbCrPixel& p : host.buffer) EXPECT_TRUE(SamePixel(p, InRange)) << size.width << "x" << size.height;
    }
}

TEST(ProcessFrame, ReadsTheHostsCurrentValues) {
    // Y = 4200 is above the upper bound for tolerance 16 but not for 200; Cr = -12 makes R
    // the only channel below the lower bound in the second pixel.
    struct Row {
        std::int32_t tolerance;
        std::array<std::int32_t, 5> checks;
        bool firstKept, secondKept;
    };
    const Row rows[] = {
        {16, {1, 1, 1, 1, 1}, true, true},
        {200, {1, 1, 1, 1, 1}, false, false},
        {16, {2, -1, 7, 1, 1}, true, true},  // any nonzero value is checked
        {16, {0, 1, 1, 1, 1}, true, false},
        {16, {1, 1, 1, 0, 1}, true, false},
        {16, {1, 1, 1, 1, 0}, false, true},
        {16, {0, 0, 0, 1, 1}, false, false},
    };
    for (const Row& row : rows) {
        HostFrame host(2, 1, 2, 2);
        // 200 is past the slider's declared maximum of 32 and must still count in full: held to
        // 32, the upper bound would be 4128 and the 4200 pixel would be kept.
        host.slider[0] = row.tolerance;
        host.checks = row.checks;
        host.buffer[0] = {4200, 0, 0};
        // R is 1.402 * -12 = -16.8, just below -16, while G is about 8.6 and B is 0.
        host.buffer[1] = {0, 0, -12};
        EXPECT_EQ(ProcessFrame(&host.instance, &host.frame), 1);
        EXPECT_EQ(host.buffer[0].Y != 0, row.firstKept) << "tolerance " << row.tolerance;
        // Y is 0 here from the start, so Cr has to tell whether the pixel was kept.
        EXPECT_EQ(host.buffer[1].Cr != 0, row.secondKept) << "tolerance " << row.tolerance;
    }
}

TEST(FilterTable, DeclaresTheFilterAndItsControls) {
    const FilterTable* table = GetFilterTable();
    ASSERT_EQ(table, GetFilterTable());
    EXPECT_EQ(table->flags, FlagHasInformation);
    EXPECT_STREQ(table->name, "TAMBRIL");
    // The counts are asserted, not just expected, because the array reads that follow rely on
    // them.
    ASSERT_EQ(table->sliderCount, 1);
    EXPECT_STREQ(table->sliderLabels[0], "\x8B\x96\x97\x65\x95\x9D");
    EXPECT_EQ(table->sliderDefaults[0], 16);
    EXPECT_EQ(table->sliderMinimums[0], 0);
    EXPECT_EQ(table->sliderMaximums[0], 32);
    ASSERT_EQ(table->checkCount, 5);
    const char* labels[] = {"R", "G", "B", "lower", "upper"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(table->checkLabels[i], labels[i]);
        EXPECT_EQ(table->checkDefaults[i], 1);
    }
    EXPECT_EQ(table->frameCallback, &ProcessFrame);
    EXPECT_STREQ(table->information, "TAMBRIL version " TAMBRIL_VERSION);
}

}  // namespace
