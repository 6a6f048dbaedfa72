// Tests of the PNG pictures (report/png_output.h, render/overlay.h).
#include <gtest/gtest.h>

#include <string>

#include "tools/tambril_check/report/png_output.h"
#include "tools/tambril_check/input/y4m.h"

namespace {

// Takes `limit` bytes, then fails as a full disk would.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(std::size_t limit) : limit_(limit) {}
    void Write(const void* data, std::size_t size) override {
        // The check comes before the append, so a write that would cross the limit stores none of
        // its bytes, while one that ends exactly on the limit still fits.
        if (bytes.size() + size > limit_) throw OutputError("picture.png: No space left on device");
        bytes.append(static_cast<const char*>(data), size);
    }
    using ByteSink::Write;
    std::string bytes;

private:
    std::size_t limit_;
};

void Rows(int row, std::uint8_t* rgb) {
    // Fills one row of 7 RGB pixels, so the width given to WritePng must be 7 as well. Values wrap
    // at 256: the last byte of row 4 is 160 + 180 = 340, stored as 84.
    for (int i = 0; i < 3 * 7; ++i) rgb[i] = static_cast<std::uint8_t>(row * 40 + i * 9);
}

TEST(WritePng, HandsOnTheSinksErrorWhereverItFailsAndPrintsNothing) {
    FailingSink whole(SIZE_MAX);
    WritePng(whole, 7, 5, Rows);
    ASSERT_EQ(whole.bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // The full run gives the length, and each limit here falls at least one byte short of it, so
    // every round must end in an error.
    for (std::size_t limit = 0; limit < whole.bytes.size(); ++limit) {
        SCOPED_TRACE(limit);
        FailingSink sink(limit);
        // Both the return and the caught error lead to GetCapturedStderr, which must end this
        // capture before the next round starts another.
        testing::internal::CaptureStderr();
        try {
            WritePng(sink, 7, 5, Rows);
            ADD_FAILURE() << "no error";
        } catch (const OutputError& error) {
            EXPECT_STREQ(error.what(), "picture.png: No space left on device");
        }
        // The program's own message says what failed; nothing else is printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(WritePng, LetsAnErrorOfTheRowsThrough) {
    FailingSink sink(SIZE_MAX);
    const PictureRows rows = [](int row, std::uint8_t* rgb) {
        if (row == 3) throw InputError("frame 2: a sample above the bit depth");
        Rows(row, rgb);
    };
    EXPECT_THROW(WritePng(sink, 7, 5, rows), InputError);
}

}  // namespace
