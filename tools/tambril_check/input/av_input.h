// A video file decoded with FFmpeg's libraries (libavformat, libavcodec, libavutil), as a
// frame source: the frames of one video stream, each copied once into the Y4M layout the
// check reads, every sample as the decoder gave it. Only native builds have it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/tambril_check/input/frame_source.h"

struct AVFrame;

// How the decoded frames of one pixel format become Y4M frames: which plane, byte and bits
// of the frame hold each sample of Y, Cb and Cr, as the format's descriptor says.
struct AvSampleLayout {
    struct Component;
    using RowCopy = void (*)(const Component&, const std::uint8_t* row, int width, std::uint8_t* out);
    struct Component {
        int plane = 0;       // the frame's data[plane]
        int step = 0;        // bytes from one sample to the next
        int offset = 0;      // bytes before a row's first sample
        int shift = 0;       // the sample's lowest bit in the word it is read from
        std::uint32_t mask = 0;
        int outBytes = 1;    // 1 for 8 bits, else 2 (little-endian)
        RowCopy row = nullptr;
    };
    int planes = 3;  // 1: mono
    int bits = 8;
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    bool alpha = false;
    bool fullRange = false;  // yuvj*: full range whatever the stream says
    Component components[3];
};

// The layout of an AVPixelFormat, or InputError naming `stream` and saying why the check
// cannot take it: RGB, palette, Bayer, XYZ, floating point, bit-packed, fewer than 8 or more
// than 16 bits, or a chroma layout Y4M has no name for.
AvSampleLayout AvSampleLayoutOf(int pixelFormat, int stream);

// The one copy of a decoded frame into `out` (its buffer reused), laid out as `format` says;
// `frame` has the layout's pixel format and the format's size.
void CopyAvFrame(const AvSampleLayout& layout, const AVFrame& frame, const Y4mFormat& format, Y4mFrame& out);

// Where the frame's planes already lie as a Y4M frame's rows (CopyAvFrame would copy them
// as they are): `out` holds a new reference to the frame's buffers and reads its rows there,
// with no copy. False, and `out` untouched, for any other layout.
bool HoldAvFrame(const AvSampleLayout& layout, const AVFrame& frame, const Y4mFormat& format, Y4mFrame& out);

class AvFrameSource : public FrameSource {
public:
    // Opens the container in `source` (called `name` in messages; the libraries also take
    // its extension as a hint), picks stream `stream` (-1: the first video stream) and
    // decodes its first frame, whose format every frame must keep. Reads through `source`
    // alone: by offset when it can be read again (a file), else as it comes (a pipe).
    // Throws InputError: no such video stream, no decoder, samples that are not Y'CbCr of
    // 8 to 16 bits in a layout Y4M has, or any error of the libraries.
    //
    // A thread of its own decodes and copies the next frames while the caller checks one;
    // the decoder itself runs `threads` threads (0: one a CPU, DecoderThreads()).
    // Damage does not end the run: each frame's notes (FrameNotes) say what the decoder and
    // the container reported of it, and Messages() what they said. ReadFrame throws
    // InputError after the last frame when the file ends before the length it states, or
    // its last packet or a read is cut short.
    AvFrameSource(ByteSource& source, const std::string& name, int stream = -1, int threads = 0);
    ~AvFrameSource() override;
    AvFrameSource(const AvFrameSource&) = delete;
    AvFrameSource& operator=(const AvFrameSource&) = delete;

    const Y4mFormat& Format() const override;
    const SourceInfo& Info() const override;
    bool ReadFrame(Y4mFrame& frame) override;
    std::int64_t FramesRead() const override;
    std::uint64_t Position() const override;
    std::uint64_t Size() const override;
    const std::vector<Message>& Messages() const override;
    std::int64_t FramesLost() const override;

    // What the user should hear once (alpha that the check ignores); empty when nothing.
    const std::string& Note() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
