// Tests of frames' timecodes (check/timecode.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/tambril_check/check/timecode.h"

namespace {

// One row of the table below: `frame` is counted from `start`, which is itself the label of frame
// 0. So 23:59:59:24 with frame 1 at 25 a second is expected as 00:00:00:00.
struct Case {
    Rational rate;
    const char* start;
    std::int64_t frame;
    const char* timecode;
    // The exact text, separator included: ';' before the frames marks drop-frame and ':' non-drop,
    // so a row also checks which way of counting was chosen.
    const char* why;
};

// The drop-frame rows rest on this sum: at 30 labels a second a minute that drops nothing has 1800
// frames and each of the other nine in ten has 1798. Ten minutes are then 1800 + 9 * 1798 = 17982
// frames and an hour 6 * 17982 = 107892, which is why frame 17982 is 00:10:00;00.
TEST(FrameTimecode, CountsFramesAndDropsLabelsWhereTheRateCallsForIt) {
    const Case cases[] = {
        {{25, 1}, "", 0, "00:00:00:00", "25 fps from midnight"},
        {{25, 1}, "", 24, "00:00:00:24", "the last frame of a second"},
        {{25, 1}, "", 25, "00:00:01:00", "the next second"},
        {{25, 1}, "", 90000, "01:00:00:00", "an hour"},
        {{25, 1}, "23:59:59:24", 1, "00:00:00:00", "past 24 hours it wraps"},
        {{25, 1}, "", 25 * 86400 + 3, "00:00:00:03", "a whole day and three frames"},
        {{24000, 1001}, "", 24, "00:00:01:00", "23.976 counts 24 a second, non-drop"},
        {{24000, 1001}, "01:00:00:00", 86399, "01:59:59:23", "23.976 from an hour"},
        {{50, 1}, "10:00:00:00", 49, "10:00:00:49", "50 fps"},
        {{50, 1}, "10:00:00:00", 50, "10:00:01:00", "50 fps, the next second"},
        {{30000, 1001}, "", 0, "00:00:00;00", "29.97 from midnight is drop-frame"},
        {{30000, 1001}, "", 1799, "00:00:59;29", "the last label of the first minute"},
        {{30000, 1001}, "", 1800, "00:01:00;02", "minute 1 starts at frame 2"},
        {{30000, 1001}, "", 17981, "00:09:59;29", "the last label before minute 10"},
        {{30000, 1001}, "", 17982, "00:10:00;00", "minute 10 drops nothing"},
        {{30000, 1001}, "", 17982 + 1800, "00:11:00;02", "minute 11 drops again"},
        {{30000, 1001}, "", 107892, "01:00:00;00", "an hour of drop-frame is 107892 frames"},
        {{30000, 1001}, "00:00:59;29", 1, "00:01:00;02", "from a start just before a minute"},
        {{30000, 1001}, "00:09:59;29", 1, "00:10:00;00", "from a start just before the tenth minute"},
        {{30000, 1001}, "00:00:59.29", 1, "00:01:00;02", "'.' also says drop-frame"},
        {{30000, 1001}, "00:00:59,29", 1, "00:01:00;02", "and ','"},
        {{30000, 1001}, "00:00:59:29", 1, "00:01:00:00", "a non-drop start at 29.97 counts 30 a second"},
        {{30000, 1001}, "23:59:59;29", 1, "00:00:00;00", "drop-frame wraps past 24 hours"},
        {{30000, 1001}, "", 24 * 107892, "00:00:00;00", "a whole day of drop-frame"},
        {{60000, 2002}, "", 1800, "00:01:00;02", "30000/1001 however it is written"},
        {{60000, 1001}, "", 3599, "00:00:59;59", "59.94: 60 labels a second"},
        {{60000, 1001}, "", 3600, "00:01:00;04", "59.94 drops four"},
        {{60000, 1001}, "", 35964, "00:10:00;00", "59.94 at minute 10"},
        {{120000, 1001}, "", 7200, "00:01:00;08", "119.88 drops eight"},
        {{2997, 100}, "", 1800, "00:01:00:00", "29.97 that is not 30000/1001 does not drop"},
        {{1, 2}, "", 3, "00:00:03:00", "below 1 fps: one label a second"},
        {{120, 1}, "", 119, "00:00:00:119", "three digits of frames"},
        {{0, 0}, "", 5, "", "no rate, no timecode"},
        {{0, 0}, "01:00:00:00", 5, "", "no rate, no timecode, whatever the start"},
        {{MaxTimecodeFramesPerSecond + 1, 1}, "", 5, "", "a rate beyond any timecode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Making the clock must succeed in every row, those without a usable rate too: there the
        // clock is made and the timecode comes out empty. An exception would end the test and
        // leave the later rows unchecked.
        EXPECT_EQ(FrameTimecode(MakeTimecodeClock(c.rate, c.start), c.frame), c.timecode);
    }
}

// The label after `label` as a tape deck counts: one frame on, with the carries, then past
// the labels drop-frame skips.
struct Label {
    // Numbers only: the separator is not kept here, so the test that prints a label supplies it.
    int hours, minutes, seconds, frames;
};

// `fps` is the whole number of labels in a second, not the true rate: 30 for 30000/1001. `drop` is
// how many labels a minute skips, 0 for non-drop. With 30 and 2, 00:00:59;29 carries to
// 00:01:00;00 and then moves on to 00:01:00;02.
Label Next(Label l, int fps, int drop) {
    if (++l.frames == fps) {
        l.frames = 0;
        if (++l.seconds == 60) {
            l.seconds = 0;
            if (++l.minutes == 60) {
                l.minutes = 0;
                if (++l.hours == 24) l.hours = 0;
            }
        }
    }
    // Must come after the carries, because the minute that counts is the one just entered:
    // 00:09:59;29 becomes 00:10:00;00 and stays there, as 10 % 10 is 0. Frames and seconds are
    // both 0 only when a minute has just begun, so no other label is moved.
    if (drop && l.frames == 0 && l.seconds == 0 && l.minutes % 10 != 0) l.frames = drop;
    return l;
}

// Every frame of the first hour, and of the last twenty minutes of the day into the next:
// each timecode is the one after the frame before's, and a clock started at it gives it
// back for its first frame.
TEST(FrameTimecode, EveryLabelFollowsTheOneBefore) {
    const struct {
        Rational rate;
        // The labels skipped grow with the labels in a second, two for every 30, so the skipped
        // time is the same at each drop-frame rate.
        int fps, drop;
        char separator;
    } rates[] = {{{30000, 1001}, 30, 2, ';'}, {{60000, 1001}, 60, 4, ';'}, {{120000, 1001}, 120, 8, ';'},
                 {{25, 1}, 25, 0, ':'}};
    for (const auto& r : rates) {
        // Both starts lie on a minute divisible by ten, where frame 00 exists in drop-frame too. A
        // start such as 00:01:00;00 would be refused.
        for (const Label from : {Label{0, 0, 0, 0}, Label{23, 40, 0, 0}}) {
            SCOPED_TRACE(std::to_string(r.fps) + " fps from hour " + std::to_string(from.hours));
            char start[32];
            std::snprintf(start, sizeof start, "%02d:%02d:00%c00", from.hours, from.minutes, r.separator);
            const TimecodeClock clock = MakeTimecodeClock(r.rate, start);
            // At 30 labels a second this is 108001 frames, past the 107892 of a drop-frame hour,
            // so the hour's carry is crossed. From 23:40 midnight comes after 2 * 17982 = 35964
            // frames, well inside the run.
            const std::int64_t frames = std::int64_t{3600} * r.fps + 1;  // an hour, or twenty minutes and more
            Label expected = from;
            for (std::int64_t frame = 0; frame < frames; ++frame) {
                // Worked out from the frame number alone, while `expected` is stepped label by
                // label, so the two reach the same text by different ways.
                const std::string got = FrameTimecode(clock, frame);
                char want[64];
                std::snprintf(want, sizeof want, "%02d:%02d:%02d%c%02d", expected.hours, expected.minutes,
                              expected.seconds, r.separator, expected.frames);
                if (got != want) {
                    ADD_FAILURE() << "frame " << frame << ": " << got << ", expected " << want;
                    // One wrong label would often be followed by thousands more, so the first ends
                    // this run; the other starts and rates are still tried.
                    break;
                }
                // 997 shares no factor with 25, 30, 60 or 120, so the samples fall on changing
                // frame numbers: at 25 a second, frames 0, 997 and 1994 end in 00, 22 and 19.
                if (frame % 997 == 0) {
                    ASSERT_EQ(FrameTimecode(MakeTimecodeClock(r.rate, got), 0), got) << "as a start, frame " << frame;
                }
                // Stepped only after the comparison, since `from` is already the label of frame 0.
                expected = Next(expected, r.fps, r.drop);
            }
        }
    }
}

// Each row must be refused with an InputError whose text names the reason. The form is checked
// even where there is no rate: 01:00 at 0/0 is refused, though a well-formed start at 0/0 is
// accepted in the table of timecodes above.
TEST(MakeTimecodeClock, RefusesMalformedAndImpossibleStarts) {
    const struct {
        Rational rate;
        const char* start;
        const char* message;  // a part of the error's text
    } cases[] = {
        {{25, 1}, "1:00:00:00", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00:0", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00:00 ", "is not HH:MM:SS:FF"},
        {{25, 1}, " 01:00:00:00", "is not HH:MM:SS:FF"},
        {{25, 1}, "01-00-00-00", "is not HH:MM:SS:FF"},
        {{25, 1}, "01;00;00;00", "is not HH:MM:SS:FF"},
        {{25, 1}, "0a:00:00:00", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00:-1", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00:00000000", "is not HH:MM:SS:FF"},
        {{25, 1}, "01:00:00:0\x01", "\"01:00:00:0?\" is not"},
        {{0, 0}, "01:00", "is not HH:MM:SS:FF"},
        {{25, 1}, "24:00:00:00", "out of range"},
        {{25, 1}, "00:60:00:00", "out of range"},
        {{25, 1}, "00:00:60:00", "out of range"},
        {{25, 1}, "00:00:00:25", "has frame 25, but a second at 25/1 has frames 0 to 24"},
        {{25, 1}, "01:00:00;00", "is drop-frame, which a rate of 25/1 cannot be"},
        {{24000, 1001}, "01:00:00;00", "is drop-frame, which a rate of 24000/1001 cannot be"},
        {{30000, 1001}, "00:01:00;00", "does not exist: drop-frame timecode skips frames 0 to 1"},
        {{30000, 1001}, "00:01:00;01", "does not exist"},
        {{60000, 1001}, "00:01:00;03", "skips frames 0 to 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        try {
            MakeTimecodeClock(c.rate, c.start);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // Position 0 means the message opens with these words and the quoted start, so whoever
            // typed it can see which value was refused.
            EXPECT_EQ(std::string(error.what()).find("start timecode \""), 0u) << error.what();
        }
    }
    // Labels next to the refused ones exist.
    for (const char* start : {"00:01:00;02", "00:10:00;00", "00:00:00;00", "23:59:59;29"}) {
        // Frame 0 must give the start back character for character. 00:01:00;02 is the first label
        // of its minute, right after the two refused above, and 00:10:00;00 stands because a tenth
        // minute skips nothing.
        EXPECT_EQ(FrameTimecode(MakeTimecodeClock({30000, 1001}, start), 0), start);
    }
}

}  // namespace
