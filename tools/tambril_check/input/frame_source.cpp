#include "tools/tambril_check/input/frame_source.h"

void FrameSource::ReadFrameAgain(std::int64_t number, std::uint64_t, Y4mFrame&) {
    throw InputError("frame " + std::to_string(number) + ": this input cannot be read again");
}

Y4mFrameSource::Y4mFrameSource(ByteSource& source) : source_(source), reader_(source) {
    info_.container = "yuv4mpegpipe";
    info_.codec = "rawvideo";
    const Y4mFormat& f = reader_.Format();
    if (f.rangeGiven) info_.rangeTag = f.fullRange ? RangeTag::Full : RangeTag::Limited;
    // A file of frames with bare "FRAME" lines holds a whole number of them; any other
    // size leaves the count unknown.
    const std::uint64_t size = source.Size(), header = f.headerLine.size() + 1;
    const std::uint64_t perFrame = f.FrameBytes() + 6;
    if (size > header && (size - header) % perFrame == 0) {
        info_.frameCount = static_cast<std::int64_t>((size - header) / perFrame);
    }
}
