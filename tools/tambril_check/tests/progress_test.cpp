// Tests of the progress line (cli/progress.h).
#include <gtest/gtest.h>

#include "tools/tambril_check/cli/progress.h"

namespace {

TEST(Progress, SaysWhatIsKnown) {
    struct Case {
        std::int64_t frames;
        std::uint64_t position;
        std::uint64_t total;  // the input's length; 0 unknown
        std::int64_t totalFrames;  // its frame count; -1 unknown
        double seconds;
        bool waiting;
        double waited;
        const char* line;
    };
    const Case cases[] = {
        // From a pipe: frames and speed only.
        {250, 777'600'000, 0, -1, 10.0, false, 0, "tambril-check: 250 frames, 25.0 fps"},
        // From a file: a quarter read in 10 s leaves 30 s, of about four times the frames.
        {250, 777'600'000, 3'110'400'000, -1, 10.0, false, 0,
         "tambril-check: frame 250 of about 1000, 25%, 25.0 fps, 0:30 left"},
        {1000, 3'110'400'000, 3'110'400'000, -1, 40.0, false, 0,
         "tambril-check: frame 1000 of about 1000, 100%, 25.0 fps, 0:00 left"},
        // Hours, and a stall.
        {100, 1'000, 100'000, -1, 72.0, true, 3.2,
         "tambril-check: frame 100 of about 10000, 1%, 1.4 fps, 1:58:48 left, waiting for input (0:03)"},
        // Nothing yet.
        {0, 0, 5'000, -1, 2.0, true, 2.0, "tambril-check: 0 frames, 0.0 fps, waiting for input (0:02)"},
        // The frame count known: it decides, not the bytes (a quarter of them read here).
        {400, 777'600'000, 3'110'400'000, 1000, 10.0, false, 0,
         "tambril-check: frame 400 of 1000, 40%, 40.0 fps, 0:15 left"},
        {400, 0, 0, 1000, 10.0, false, 0, "tambril-check: frame 400 of 1000, 40%, 40.0 fps, 0:15 left"},
        {1000, 0, 0, 1000, 40.0, false, 0, "tambril-check: frame 1000 of 1000, 100%, 25.0 fps, 0:00 left"},
        {0, 0, 0, 1000, 1.5, true, 1.5, "tambril-check: frame 0 of 1000, 0%, 0.0 fps, waiting for input (0:02)"},
        // More frames than the input said: the bytes tell, or nothing does.
        {1001, 1'001'000, 2'002'000, 1000, 10.0, false, 0,
         "tambril-check: frame 1001 of about 2002, 50%, 100.1 fps, 0:10 left"},
        {1001, 1'001'000, 0, 1000, 10.0, false, 0, "tambril-check: 1001 frames, 100.1 fps"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Progress::Line(c.frames, c.position, c.total, c.totalFrames, c.seconds, c.waiting, c.waited), c.line);
    }
}

}  // namespace
