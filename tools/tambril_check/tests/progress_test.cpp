// TAMBRIL — colour-range diagnostic filter.
#include <gtest/gtest.h>

#include "tools/tambril_check/progress.h"

namespace {

TEST(Progress, SaysWhatIsKnown) {
    struct Case {
        std::int64_t frames;
        std::uint64_t position;
        std::uint64_t total;  // the input's length; 0 unknown
        double seconds;
        bool waiting;
        double waited;
        const char* line;
    };
    const Case cases[] = {
        // From a pipe: frames and speed only.
        {250, 777'600'000, 0, 10.0, false, 0, "tambril-check: 250 frames, 25.0 fps"},
        // From a file: a quarter read in 10 s leaves 30 s, of about four times the frames.
        {250, 777'600'000, 3'110'400'000, 10.0, false, 0,
         "tambril-check: frame 250 of about 1000, 25%, 25.0 fps, 0:30 left"},
        {1000, 3'110'400'000, 3'110'400'000, 40.0, false, 0,
         "tambril-check: frame 1000 of about 1000, 100%, 25.0 fps, 0:00 left"},
        // Hours, and a stall.
        {100, 1'000, 100'000, 72.0, true, 3.2,
         "tambril-check: frame 100 of about 10000, 1%, 1.4 fps, 1:58:48 left, waiting for input (0:03)"},
        // Nothing yet.
        {0, 0, 5'000, 2.0, true, 2.0, "tambril-check: 0 frames, 0.0 fps, waiting for input (0:02)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Progress::Line(c.frames, c.position, c.total, c.seconds, c.waiting, c.waited), c.line);
    }
}

}  // namespace
