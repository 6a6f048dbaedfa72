// Where the frames come from: a YUV4MPEG2 stream (y4m.h), or a file the FFmpeg libraries
// decode (av_input.h). Either way a frame arrives as Y4M stores one: planes of 8-bit
// samples, or of 16-bit little-endian ones for 9 to 16 bits, described by a Y4mFormat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/input/y4m.h"

// What the input says of its colour range, apart from what the check uses.
enum class RangeTag { Unknown, Limited, Full };

// How an input states its length, by which a cut one is told from a short one.
enum class StatedLength {
    None,        // a pipe, a raw or transport stream, a file still being written: a cut goes unseen
    FrameCount,  // its frame count (MP4, MOV, AVI, a Y4M file): exact
    Duration,    // its duration (Matroska, MXF): frames are counted from it, times compared
};

// What the input is, for the summary and the progress line.
struct SourceInfo {
    std::string container;            // "yuv4mpegpipe", "mov,mp4,m4a,3gp,3g2,mj2", ...
    std::string codec;                // "rawvideo", "h264", ...
    std::int64_t frameCount = -1;     // the frames the input holds, when known (from a duration: about)
    StatedLength length = StatedLength::None;
    double statedSeconds = -1;        // the duration it states, when it states one
    bool timestamps = false;          // its frames carry presentation times (FrameNotes)
    std::string startTimecode;        // "01:00:00:00" (";" before the frames when drop-frame), or empty
    RangeTag rangeTag = RangeTag::Unknown;
    std::string matrixTag;            // the stream's colour matrix as FFmpeg names it ("bt709"), or empty
    int streamIndex = -1;             // the video stream read, in a container
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual const Y4mFormat& Format() const = 0;
    virtual const SourceInfo& Info() const = 0;

    // The next frame into `frame` (its buffer is reused). False at the clean end; throws
    // InputError, naming the frame, on anything else.
    virtual bool ReadFrame(Y4mFrame& frame) = 0;

    // Frames read so far; also the number of the next frame.
    virtual std::int64_t FramesRead() const = 0;

    // What the decoder and the container said while the frames were read, one entry per
    // kind of message, in the order first seen (decoded files).
    struct Message {
        std::string from;             // "the h264 decoder", "the matroska reader"
        std::string text;             // its words, with ours where its own mislead
        std::int64_t count = 0;
        std::int64_t firstFrame = -1; // the frame it first came with; -1: none in particular
        bool damage = false;          // it tells of damaged data (else it is only a note)
    };
    virtual const std::vector<Message>& Messages() const {
        static const std::vector<Message> none;
        return none;
    }

    // Frames the decoder could not make (each also in the next frame's notes, lostBefore).
    virtual std::int64_t FramesLost() const { return 0; }

    // For progress: the bytes taken from the input so far, and all there are (0: unknown).
    virtual std::uint64_t Position() const = 0;
    virtual std::uint64_t Size() const = 0;

    // Whether a frame read earlier can be read again, from where FrameOffset said it
    // started when it was read; ReadFrameAgain throws InputError when it is no longer there.
    virtual bool CanReadAgain() const { return false; }
    virtual std::uint64_t FrameOffset() const { return 0; }
    virtual void ReadFrameAgain(std::int64_t number, std::uint64_t offset, Y4mFrame& frame);
};

// A YUV4MPEG2 stream as a frame source.
class Y4mFrameSource : public FrameSource {
public:
    // Reads and checks the stream header. Throws InputError.
    explicit Y4mFrameSource(ByteSource& source);

    const Y4mFormat& Format() const override { return reader_.Format(); }
    const SourceInfo& Info() const override { return info_; }
    bool ReadFrame(Y4mFrame& frame) override { return reader_.ReadFrame(frame); }
    std::int64_t FramesRead() const override { return reader_.FramesRead(); }
    std::uint64_t Position() const override { return reader_.Position(); }
    std::uint64_t Size() const override { return source_.Size(); }
    bool CanReadAgain() const override { return reader_.CanReadAgain(); }
    std::uint64_t FrameOffset() const override { return reader_.FrameOffset(); }
    void ReadFrameAgain(std::int64_t number, std::uint64_t offset, Y4mFrame& frame) override {
        reader_.ReadFrameAgain(number, offset, frame);
    }

private:
    ByteSource& source_;
    Y4mReader reader_;
    SourceInfo info_;
};
