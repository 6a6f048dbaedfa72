#include "tools/tambril_check/check/timecode.h"

#include <cstdio>
#include <numeric>

namespace {

// Labels skipped a minute at an NTSC rate; 0 at any other.
std::int64_t DropPerMinute(const Rational& rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    const std::int64_t g = std::gcd(rate.num, rate.den);
    if (rate.den / g != 1001) return 0;
    switch (rate.num / g) {
    case 30000: return 2;
    case 60000: return 4;
    case 120000: return 8;
    default: return 0;
    }
}

// Frames counted from 00:00:00:00 to 24:00:00:00: ten minutes lose nine minutes' drops.
std::int64_t FramesPerDay(const TimecodeClock& clock) {
    return 144 * (600 * clock.framesPerSecond - 9 * clock.dropPerMinute);
}

// The label of the count-th frame of the day, as frames a label reads (HH:MM:SS:FF as
// ((HH * 60 + MM) * 60 + SS) * fps + FF): the count plus the labels skipped before it.
std::int64_t LabelOf(const TimecodeClock& clock, std::int64_t count) {
    if (clock.dropPerMinute == 0) return count;
    const std::int64_t fps = clock.framesPerSecond, drop = clock.dropPerMinute;
    const std::int64_t perTen = 600 * fps - 9 * drop, perMinute = 60 * fps - drop;
    const std::int64_t tens = count / perTen, rest = count % perTen;
    // The first minute of ten keeps all its labels; each later one starts `drop` labels in.
    const std::int64_t minutes = rest < 60 * fps ? 0 : 1 + (rest - 60 * fps) / perMinute;
    return count + drop * (9 * tens + minutes);
}

// `count` decimal digits at text[from], as a number.
bool Digits(const std::string& text, std::size_t from, std::size_t count, std::int64_t& value) {
    if (from + count > text.size()) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

[[noreturn]] void BadStart(const std::string& start, const std::string& why) {
    // The text comes from the input's metadata: shown as printable ASCII only.
    std::string shown;
    for (std::size_t i = 0; i < start.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (start.size() > 40) shown += "...";
    throw InputError("start timecode \"" + shown + "\" " + why);
}

std::string RateText(const Rational& rate) { return std::to_string(rate.num) + "/" + std::to_string(rate.den); }

}  // namespace

TimecodeClock MakeTimecodeClock(const Rational& frameRate, const std::string& start) {
    TimecodeClock clock;
    if (frameRate.num > 0 && frameRate.den > 0) {
        // ceil(num / den) without the sum overflowing: both are below 10^18.
        const std::int64_t fps = frameRate.num / frameRate.den + (frameRate.num % frameRate.den != 0);
        if (fps <= MaxTimecodeFramesPerSecond) clock.framesPerSecond = fps;
    }
    const std::int64_t canDrop = DropPerMinute(frameRate);
    if (start.empty()) {
        if (clock.framesPerSecond) clock.dropPerMinute = canDrop;
        return clock;
    }

    // HH:MM:SS, then the separator that says drop-frame or not, then two or more digits of frames.
    std::int64_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    const bool form = start.size() >= 11 && start.size() <= 16;  // 2 to 7 digits of frames
    const bool drop = form && (start[8] == ';' || start[8] == '.' || start[8] == ',');
    if (!form || !Digits(start, 0, 2, hours) || start[2] != ':' || !Digits(start, 3, 2, minutes) ||
        start[5] != ':' || !Digits(start, 6, 2, seconds) || !(drop || start[8] == ':') ||
        !Digits(start, 9, start.size() - 9, frames)) {
        BadStart(start, "is not HH:MM:SS:FF (or HH:MM:SS;FF for drop-frame)");
    }
    if (hours >= 24 || minutes >= 60 || seconds >= 60) {
        BadStart(start, "is out of range: hours run from 00 to 23, minutes and seconds from 00 to 59");
    }
    if (clock.framesPerSecond == 0) return clock;  // no rate, no timecode: only the form is checked
    if (drop && canDrop == 0) {
        BadStart(start, "is drop-frame, which a rate of " + RateText(frameRate) +
                            " cannot be: only 30000/1001, 60000/1001 and 120000/1001 drop frame numbers");
    }
    if (frames >= clock.framesPerSecond) {
        BadStart(start, "has frame " + std::to_string(frames) + ", but a second at " + RateText(frameRate) +
                            " has frames 0 to " + std::to_string(clock.framesPerSecond - 1));
    }
    clock.dropPerMinute = drop ? canDrop : 0;
    if (drop && seconds == 0 && minutes % 10 != 0 && frames < clock.dropPerMinute) {
        BadStart(start, "does not exist: drop-frame timecode skips frames 0 to " +
                            std::to_string(clock.dropPerMinute - 1) + " of every minute but every tenth");
    }
    const std::int64_t allMinutes = hours * 60 + minutes;
    clock.start = (allMinutes * 60 + seconds) * clock.framesPerSecond + frames -
                  clock.dropPerMinute * (allMinutes - allMinutes / 10);
    return clock;
}

std::string FrameTimecode(const TimecodeClock& clock, std::int64_t frame) {
    if (clock.framesPerSecond == 0) return "";
    const std::int64_t day = FramesPerDay(clock);
    const std::int64_t label = LabelOf(clock, (clock.start + frame % day) % day);
    const std::int64_t second = label / clock.framesPerSecond;
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                  clock.dropPerMinute ? ';' : ':', static_cast<long long>(label % clock.framesPerSecond));
    return text;
}
