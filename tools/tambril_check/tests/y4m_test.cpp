// Tests of the Y4M reader (input/y4m.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/input/y4m.h"

namespace {

// Hands out at most `step` bytes per call: every boundary inside a header or a frame is
// crossed somewhere.
class TrickleSource : public ByteSource {
public:
    // The source keeps its own copy of data, so a caller may pass a temporary. A step of 0 would
    // make the first read return 0, which looks like the end of the stream.
    TrickleSource(const std::string& data, std::size_t step) : data_(data), step_(step) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        // position_ never passes data_.size(), so the unsigned subtraction cannot wrap. Once the
        // data is used up the minimum is 0, and that return value is how the reader learns of the
        // end. With 6 bytes left and a step of 4, successive large reads give 4, 2 and then 0.
        const std::size_t n = std::min({size, step_, data_.size() - position_});
        std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
        position_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t step_;
    std::size_t position_ = 0;
};

// One header line and the format it must parse to. Rows are filled by position, so the order of
// the fields here is the order of the values in the table. A rate of 0, 0 stands for an unknown
// rate.
struct HeaderCase {
    const char* header;
    int width, height, planes, shiftX, shiftY, bits;
    bool full;
    std::int64_t rateNum, rateDen;
    // Last and defaulted, so that only the row with an alpha plane has to name it.
    bool alpha = false;
};

// The headers are passed without their newline. Where tags are left out, the rows pin the
// defaults: 4:2:0, 8 bits, limited range and an unknown rate.
TEST(ParseY4mHeader, ReadsEveryLayoutDepthAndRange) {
    const HeaderCase cases[] = {
        {"YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1", 1920, 1080, 3, 1, 1, 8, false, 25, 1},  // 4:2:0 when no C
        {"YUV4MPEG2 W4 H2 C420jpeg", 4, 2, 3, 1, 1, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C420paldv", 4, 2, 3, 1, 1, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C420mpeg2 XYSCSS=420MPEG2", 4, 2, 3, 1, 1, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C420", 4, 2, 3, 1, 1, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C422", 4, 2, 3, 1, 0, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C444 XCOLORRANGE=FULL", 4, 2, 3, 0, 0, 8, true, 0, 0},
        {"YUV4MPEG2 W4 H2 C411", 4, 2, 3, 2, 0, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 Cmono", 4, 2, 1, 0, 0, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C420p10 XCOLORRANGE=LIMITED F30000:1001", 4, 2, 3, 1, 1, 10, false, 30000, 1001},
        {"YUV4MPEG2 W4 H2 C422p9", 4, 2, 3, 1, 0, 9, false, 0, 0},
        {"YUV4MPEG2 W4 H2 C444p12 XCOLORRANGE=FULL", 4, 2, 3, 0, 0, 12, true, 0, 0},
        {"YUV4MPEG2 W4 H2 C444p16", 4, 2, 3, 0, 0, 16, false, 0, 0},
        {"YUV4MPEG2 W4 H2 Cmono16", 4, 2, 1, 0, 0, 16, false, 0, 0},
        {"YUV4MPEG2 W4 H2 Cmono10", 4, 2, 1, 0, 0, 10, false, 0, 0},
        {"YUV4MPEG2  W4  H2 Zunknown", 4, 2, 3, 1, 1, 8, false, 0, 0},  // unknown tags are passed over
        {"YUV4MPEG2 W4 H2 C444alpha F25:1", 4, 2, 3, 0, 0, 8, false, 25, 1, true},
        {"YUV4MPEG2 W4 H2 F0:0", 4, 2, 3, 1, 1, 8, false, 0, 0},  // rate unknown, as without F
        {"YUV4MPEG2 W4 H2 XCOLORRANGE=full", 4, 2, 3, 1, 1, 8, true, 0, 0},
        {"YUV4MPEG2 W4 H2 XCOLORRANGE=Full", 4, 2, 3, 1, 1, 8, true, 0, 0},
        {"YUV4MPEG2 W4 H2 XCOLORRANGE=limited", 4, 2, 3, 1, 1, 8, false, 0, 0},
        {"YUV4MPEG2 W4 H2 XCOLORRANGE=fULL XCOLORRANGE=Limited", 4, 2, 3, 1, 1, 8, false, 0, 0},  // the last one
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.header);
        const Y4mFormat f = ParseY4mHeader(c.header);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.planes, c.planes);
        EXPECT_EQ(f.chromaShiftX, c.shiftX);
        EXPECT_EQ(f.chromaShiftY, c.shiftY);
        EXPECT_EQ(f.bitDepth, c.bits);
        EXPECT_EQ(f.fullRange, c.full);
        EXPECT_EQ(f.frameRate.num, c.rateNum);
        EXPECT_EQ(f.frameRate.den, c.rateDen);
        EXPECT_EQ(f.alpha, c.alpha);
        // The line is kept as it was given, with its doubled spaces and unknown tags.
        EXPECT_EQ(f.headerLine, c.header);
    }
}

TEST(Y4mFormat, PlaneSizesRoundChromaUp) {
    // Both dimensions are odd, so halving them has to round up: 5 gives 3 and 3 gives 2. Rounding
    // down would lose the last chroma column and row.
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W5 H3 C420p10");
    EXPECT_EQ(f.ChromaWidth(), 3);
    EXPECT_EQ(f.ChromaHeight(), 2);
    EXPECT_EQ(f.LumaBytes(), 5u * 3 * 2);
    // Luma takes 5 * 3 samples of 2 bytes, 30 in all; the two chroma planes add 3 * 2 samples of 2
    // bytes each, 24 more, for a frame of 54 bytes.
    EXPECT_EQ(f.FrameBytes(), 30u + 2 * 3 * 2 * 2);
    // 4:1:1 shifts the width by 2, so 5 columns need 2 chroma samples: one for the first four and
    // one for the fifth.
    EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W5 H3 C411").ChromaWidth(), 2);
    EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W5 H3 Cmono").FrameBytes(), 15u);
    // Alpha after Cr, the size of luma.
    const Y4mFormat alpha = ParseY4mHeader("YUV4MPEG2 W5 H3 C444alpha");
    EXPECT_EQ(alpha.FrameBytes(), 4u * 15);
    Y4mFrame frame;
    // Plane points into data, so the buffer gets its full size before the offset is taken. Three
    // planes of 15 bytes come before alpha, which puts it at 45.
    frame.data.resize(alpha.FrameBytes());
    EXPECT_EQ(frame.Plane(alpha, 3) - frame.data.data(), 45);
}

// Frame data of the right size for a 2x2 4:2:0 8-bit stream: 4 + 1 + 1 bytes.
const std::string Header = "YUV4MPEG2 W2 H2 F25:1 C420jpeg\n";
// Marker and samples make 12 bytes, 6 of each. The frame count test relies on that size, and its
// substr(0, 9) leaves the marker with 3 of the 6 samples.
const std::string Frame = std::string("FRAME\n") + "\x10\x20\x30\x40" "\x50" "\x60";

TEST(Y4mReader, ReadsFramesWhateverTheReadSizes) {
    const std::string stream = Header + Frame + "FRAME Ixyz\n" + "abcd" "e" "f";
    // A step of 1 splits the stream between all its bytes, while stream.size() lets one call hand
    // over as much as the reader asks for. The elements are spelled as std::size_t because a
    // braced list in a range for needs a single type.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(step);
        TrickleSource source(stream, step);
        Y4mReader reader(source);
        Y4mFrame frame;
        ASSERT_TRUE(reader.ReadFrame(frame));
        // The literal is compared as a C string, which works because none of the samples is a zero
        // byte.
        EXPECT_EQ(std::string(frame.data.begin(), frame.data.end()), "\x10\x20\x30\x40\x50\x60");
        EXPECT_EQ(frame.parameters, "");
        // The same frame object is filled again, so data and parameters left from the first frame
        // must be replaced, not added to.
        ASSERT_TRUE(reader.ReadFrame(frame));
        EXPECT_EQ(std::string(frame.data.begin(), frame.data.end()), "abcdef");
        // The parameters are the rest of the line after FRAME, with the leading space kept and the
        // newline dropped.
        EXPECT_EQ(frame.parameters, " Ixyz");
        // Plane 2 starts after 4 luma bytes and 1 Cb byte, at offset 5, which holds 'f'.
        EXPECT_EQ(frame.Plane(reader.Format(), 2)[0], 'f');
        EXPECT_FALSE(reader.ReadFrame(frame));
        // The call that met the end of the stream is not counted.
        EXPECT_EQ(reader.FramesRead(), 2);
    }
}

struct BadCase {
    std::string stream;
    const char* message;  // a part of the error's text
    const char* why;
};

// Reads the stream to its end and returns the error's text, or an empty string if there was none.
// The reader is built inside the try, so errors in the stream header and in the frames come out
// the same way. An exception of another type is not caught and fails the test.
std::string ReadAll(const std::string& stream) {
    MemorySource source(stream.data(), stream.size());
    try {
        Y4mReader reader(source);
        Y4mFrame frame;
        while (reader.ReadFrame(frame)) {
        }
    } catch (const InputError& error) {
        return error.what();
    }
    return "";
}

TEST(Y4mReader, NamesWhatIsWrongWithBadInput) {
    // Messages are matched by a part of their text, and those about frames carry the frame's index
    // from 0. The size cap row keeps each dimension at its allowed 32768, yet three planes of
    // 2-byte samples come to 6 GiB. The last row shows that a single byte after a whole frame is
    // an error and not an end.
    const BadCase cases[] = {
        {"", "empty input", "nothing at all"},
        {"RIFF....WAVEfmt \n", "not a YUV4MPEG2 stream", "another format"},
        {"YUV4MPEG2X W2 H2\n", "not a YUV4MPEG2 stream", "magic run into a tag"},
        {"YUV4MPEG2 W2 H2", "ends without a newline", "header cut short"},
        {"YUV4MPEG2 W2 H2 X" + std::string(5000, 'a') + "\n", "longer than 4096 bytes", "endless header"},
        {"YUV4MPEG2 H2\n", "no width", "no W"},
        {"YUV4MPEG2 W2\n", "no height", "no H"},
        {"YUV4MPEG2 W0 H2\n", "width \"0\" is not a number from 1", "zero width"},
        {"YUV4MPEG2 W-2 H2\n", "width \"-2\"", "negative width"},
        {"YUV4MPEG2 W2x H2\n", "width \"2x\"", "junk in a number"},
        {"YUV4MPEG2 W99999999999999999999 H2\n", "width", "overflowing number"},
        {"YUV4MPEG2 W40000 H2\n", "from 1 to 32768", "over the dimension cap"},
        {"YUV4MPEG2 W32768 H32768 C444p16\n", "more than the limit", "a frame over the size cap"},
        {"YUV4MPEG2 W2 W2 H2\n", "width twice", "W repeated"},
        {"YUV4MPEG2 W2 H2 C420p8\n", "unsupported colour space \"420p8\"", "no p8"},
        {"YUV4MPEG2 W2 H2 C444alphap10\n", "unsupported colour space \"444alphap10\"", "alpha plane of 10 bits"},
        {"YUV4MPEG2 W2 H2 C420p17\n", "unsupported colour space", "17 bits"},
        {"YUV4MPEG2 W2 H2 C420jpegp10\n", "unsupported colour space", "siting with a depth"},
        {"YUV4MPEG2 W2 H2 XCOLORRANGE=PC\n", "neither LIMITED nor FULL", "unknown range"},
        {"YUV4MPEG2 W2 H2 F25:0\n", "frame rate \"25:0\"", "zero denominator"},
        {"YUV4MPEG2 W2 H2 F25\n", "frame rate", "no denominator"},
        {"YUV4MPEG2 W2 H2 F0:1\n", "frame rate \"0:1\"", "a rate of zero"},
        {"YUV4MPEG2 W2 H2 F0:0:0\n", "frame rate \"0:0:0\"", "unknown rate run into more"},
        {"YUV4MPEG2 W2 H2 XCOLORRANGE=FULLY\n", "colour range \"FULLY\" is neither", "a range past its name"},
        {"YUV4MPEG2 W2 H2 XCOLORRANGE=\n", "colour range \"\" is neither", "no range"},
        {"YUV4MPEG2 W2 H2 Iz\n", "interlacing", "unknown interlacing"},
        {"YUV4MPEG2 W2 H2 A1\n", "pixel aspect", "bad aspect"},
        {"YUV4MPEG2 W2 H2 \x01\n", "not printable", "control byte"},
        {Header + "\x10\x20\x30\x40\x50\x60", "frame 0: expected a FRAME header", "frame marker missing"},
        {Header + "GARBAGE\n", "frame 0: expected a FRAME header, found \"GARBAGE\"", "garbage after the header"},
        {Header + "FRAMES\n", "frame 0: expected a FRAME header", "FRAME run into other letters"},
        {Header + Frame + "FRAME\n\x01\x02", "frame 1: truncated: the stream ends after 2 of the frame's 6 bytes",
         "second frame cut short"},
        {Header + "FRAME\n", "frame 0: truncated: the stream ends after 0", "no data after the marker"},
        {Header + Frame + "FRAME", "frame 1: frame header ends without a newline", "marker cut short"},
        {Header + "FRAME " + std::string(5000, 'x') + "\n", "frame 0: frame header is longer than 4096", "endless frame header"},
        {Header + Frame + Frame + "x", "frame 2: expected a FRAME header", "a stray byte at the end"},
    };
    for (const BadCase& c : cases) {
        // The trace shows the reason instead of the stream, which may hold control bytes or
        // thousands of filler characters.
        SCOPED_TRACE(c.why);
        const std::string message = ReadAll(c.stream);
        // A stream read without an error gives an empty message, in which nothing is found, so
        // wrongly accepted input fails here too.
        EXPECT_NE(message.find(c.message), std::string::npos) << "message: " << message;
    }
}

TEST(Y4mReader, ReadsTheAlphaPlaneWithItsFrame) {
    // Samples have no newline after them, so the second FRAME follows the first frame's last byte
    // directly. A 1x1 frame with alpha has 4 bytes, one for each plane.
    const std::string stream = "YUV4MPEG2 W1 H1 C444alpha\nFRAME\nYUVAFRAME\nyuva";
    // With 3 bytes per call, the 4 samples of a frame cannot arrive in one read.
    TrickleSource source(stream, 3);
    Y4mReader reader(source);
    Y4mFrame frame;
    for (const char* samples : {"YUVA", "yuva"}) {
        ASSERT_TRUE(reader.ReadFrame(frame));
        EXPECT_EQ(std::string(frame.data.begin(), frame.data.end()), samples);
        EXPECT_EQ(frame.Plane(reader.Format(), 3)[0], samples[3]);
    }
    EXPECT_FALSE(reader.ReadFrame(frame));
}

// A file of bare FRAME lines knows its frame count; any other size, or a source of unknown
// size, leaves it unknown. The range is tagged only where XCOLORRANGE says it.
TEST(Y4mFrameSource, KnowsTheFrameCountOfBareFramesAndWhetherTheRangeIsTagged) {
    // A count comes from whole frames of marker plus samples: three of 12 bytes give 3, and two of
    // 6 + 4 bytes with alpha give 2. The frame with parameters makes 12 + 17 = 29 bytes, no
    // multiple of 12, so the count is -1.
    const struct {
        std::string stream;
        std::int64_t frames;
        RangeTag range;
        const char* why;
    } cases[] = {
        {Header + Frame + Frame + Frame, 3, RangeTag::Unknown, "three bare frames"},
        {Header, -1, RangeTag::Unknown, "a header alone"},
        {Header + Frame + "FRAME Ixyz\n" + "abcdef", -1, RangeTag::Unknown, "a frame with parameters"},
        {Header + Frame + Frame.substr(0, 9), -1, RangeTag::Unknown, "a cut frame"},
        {"YUV4MPEG2 W1 H1 C444alpha XCOLORRANGE=FULL\nFRAME\nYUVAFRAME\nyuva", 2, RangeTag::Full, "with alpha"},
        {"YUV4MPEG2 W1 H1 Cmono XCOLORRANGE=limited\nFRAME\nY", 1, RangeTag::Limited, "mono, limited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MemorySource source(c.stream.data(), c.stream.size());
        const Y4mFrameSource frames(source);
        EXPECT_EQ(frames.Info().frameCount, c.frames);
        EXPECT_EQ(frames.Info().rangeTag, c.range);
        EXPECT_EQ(frames.Info().container, "yuv4mpegpipe");
        // The same bytes from a source that only implements Read, and so reports no size, give -1
        // even where the sized source knew the count.
        TrickleSource unsized(c.stream, 5);
        EXPECT_EQ(Y4mFrameSource(unsized).Info().frameCount, -1);
    }
}

// A stream header with no frames after it counts as a clean end, not as an error.
TEST(Y4mReader, EndsCleanlyOnlyAtAFrameBoundary) {
    EXPECT_EQ(ReadAll(Header), "");
    EXPECT_EQ(ReadAll(Header + Frame + Frame), "");
}

// A line of `bytes` bytes before its newline: `start`, then x's.
std::string Line(const std::string& start, std::size_t bytes) {
    // bytes must be at least start.size(), or the unsigned subtraction wraps. The newline is not
    // part of the count: a line of 4096 bytes is a string of 4097.
    return start + std::string(bytes - start.size(), 'x') + "\n";
}

// In the 4:2:0 rows, 32768 * 21845 luma bytes plus two chroma planes of 16384 * 10923 make exactly
// 1073741824, the limit. One more luma row adds 32768 bytes and no chroma row, since 21846 halves
// to 10923 as well. Frames at the limit pass the size check and fail only because the stream is
// short.
TEST(Y4mReader, TakesHeadersAndFramesUpToTheirLimitsAndNotAByteMore) {
    const std::string samples = "\x10\x20\x30\x40\x50\x60";
    const struct {
        std::string stream;
        const char* message;  // nullptr: read to the end without an error
        const char* why;
    } cases[] = {
        {Line("YUV4MPEG2 W2 H2 C420jpeg X", 4096) + Frame, nullptr, "a stream header of 4096 bytes"},
        {Line("YUV4MPEG2 W2 H2 C420jpeg X", 4097) + Frame, "stream header is longer than 4096 bytes", "4097 bytes"},
        {Header + Line("FRAME X", 4096) + samples, nullptr, "a frame header of 4096 bytes"},
        {Header + Line("FRAME X", 4097) + samples, "frame 0: frame header is longer than 4096 bytes", "4097 bytes"},
        {"YUV4MPEG2 W32768 H32768 Cmono\nFRAME\n\x01\x02",
         "frame 0: truncated: the stream ends after 2 of the frame's 1073741824 bytes", "mono frame of 1 GiB"},
        {"YUV4MPEG2 W32768 H21845 C420jpeg\nFRAME\n\x01",
         "frame 0: truncated: the stream ends after 1 of the frame's 1073741824 bytes",
         "4:2:0 frame of 1 GiB, its chroma rows rounded up"},
        {"YUV4MPEG2 W32768 H21846 C420jpeg\nFRAME\n\x01",
         "frame takes 1073774592 bytes, more than the limit of 1073741824", "32 KiB more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string message = ReadAll(c.stream);
        // Streams at a limit must read through to a clean end; a null message marks them.
        if (c.message) {
            EXPECT_NE(message.find(c.message), std::string::npos) << "message: " << message;
        } else {
            EXPECT_EQ(message, "");
        }
    }
}

}  // namespace
