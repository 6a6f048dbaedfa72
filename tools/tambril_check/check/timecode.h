// Timecodes of frames: "HH:MM:SS:FF" counting whole frames per second, or drop-frame
// "HH:MM:SS;FF" for the NTSC rates, from a start timecode, wrapping after 24 hours.
//
// A timecode counts ceil(rate) frames a second. At 30000/1001, 60000/1001 and 120000/1001
// that runs slow against the clock by 1 in 1001, so drop-frame timecode skips the labels
// FF = 0 and 1 (0..3 at 59.94, 0..7 at 119.88) at the start of every minute except every
// tenth: 00:00:59;29 is followed by 00:01:00;02, and 00:09:59;29 by 00:10:00;00.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tambril_check/input/y4m.h"

struct TimecodeClock {
    std::int64_t framesPerSecond = 0;  // 0: the rate is unknown and frames have no timecode
    std::int64_t dropPerMinute = 0;    // labels skipped a minute; 0: non-drop
    std::int64_t start = 0;            // the first frame's label, as frames counted from 00:00:00:00
};

// The clock for a stream of this rate starting at `start` ("" for 00:00:00:00, drop-frame
// where the rate calls for it). The start's last separator decides: ':' non-drop, ';', '.'
// or ',' drop-frame. Throws InputError on a start that is malformed, out of range, a label
// drop-frame skips, or drop-frame at a rate that cannot drop.
TimecodeClock MakeTimecodeClock(const Rational& frameRate, const std::string& start);

// Frame `frame`'s timecode (from 0), or "" when the clock has no rate.
std::string FrameTimecode(const TimecodeClock& clock, std::int64_t frame);

// The highest nominal rate that gets timecodes; above it, frames have none.
constexpr std::int64_t MaxTimecodeFramesPerSecond = 1'000'000;
