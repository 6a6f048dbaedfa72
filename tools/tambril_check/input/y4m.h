// Reading YUV4MPEG2 streams: the stream header, then frame after frame into a reused buffer.
// Everything the stream says is checked before it is trusted; every fault is an InputError
// that names what is wrong and, past the header, the frame it is in.
#pragma once

#include <cstddef>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tambril_check/base/errors.h"

// Where bytes come from: a file, a pipe or memory. Read returns 0 only at the end. A source
// that can be read again (a file, memory) also reads at an offset from where it started.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;  // throws InputError
    virtual bool CanReadAgain() const { return false; }
    // Fewer than size bytes only at the end. Throws InputError.
    virtual std::size_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
    // The bytes from where reading started to the end, when known; else 0.
    virtual std::uint64_t Size() const { return 0; }
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size, bool canReadAgain = false)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size), canReadAgain_(canReadAgain) {}
    std::size_t Read(void* buffer, std::size_t size) override;
    bool CanReadAgain() const override { return canReadAgain_; }
    std::size_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) override;
    std::uint64_t Size() const override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool canReadAgain_;
    std::size_t position_ = 0;
};

// A file descriptor: a file, a pipe or standard input (switched to binary on Windows). A
// regular file can be read again; reading starts where the descriptor stands.
class FileSource : public ByteSource {
public:
    FileSource(int fd, std::string name);
    std::size_t Read(void* buffer, std::size_t size) override;
    bool CanReadAgain() const override { return regular_; }
    std::size_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) override;
    std::uint64_t Size() const override { return size_; }

private:
    int fd_;
    std::string name_;
    bool regular_ = false;
    std::uint64_t start_ = 0;  // the descriptor's offset when reading started
    std::uint64_t size_ = 0;
};

// The limits that keep a hostile header from taking the machine.
constexpr std::size_t MaxHeaderBytes = 4096;           // stream header or frame header line
constexpr std::int64_t MaxDimension = 32768;           // width and height, each
constexpr std::int64_t MaxFrameBytes = 1ll << 30;      // one frame's samples, all planes

struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 0;  // 0: not given
};

struct Y4mFormat {
    int width = 0;
    int height = 0;
    Rational frameRate;         // den 0 when the stream gives none, or F0:0 (unknown)
    std::string colourSpace;    // as written after C, "420jpeg" when absent
    int planes = 3;             // 1 for mono
    bool alpha = false;         // C444alpha: an alpha plane, the size of luma, after Cr (not checked)
    int chromaShiftX = 1;       // chroma width is width >> shift, rounded up
    int chromaShiftY = 1;
    int bitDepth = 8;           // 8..16; above 8, samples are 16-bit little-endian
    bool fullRange = false;     // XCOLORRANGE=FULL
    bool rangeGiven = false;    // XCOLORRANGE was there
    std::string headerLine;     // the whole header line without its newline

    int ChromaWidth() const { return (width + (1 << chromaShiftX) - 1) >> chromaShiftX; }
    int ChromaHeight() const { return (height + (1 << chromaShiftY) - 1) >> chromaShiftY; }
    int BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    std::size_t LumaBytes() const;
    std::size_t ChromaBytes() const;  // one chroma plane
    std::size_t FrameBytes() const;   // with the alpha plane
};

// What a decoder reported of a frame, as bits: each a way a frame can be damaged.
enum FrameDamage : std::uint32_t {
    DamageBitstream = 1u << 0,         // its data broke the codec's rules
    DamageMissingReference = 1u << 1,  // a frame it is predicted from was missing
    DamageConcealed = 1u << 2,         // parts were made up from its neighbours
    DamageSlicesMissing = 1u << 3,     // not every slice of it was decoded
    DamageCorrupt = 1u << 4,           // the decoder marked it corrupt (before a keyframe)
    DamagePacketCut = 1u << 5,         // the container handed over its data cut short
    DamageDecoderError = 1u << 6,      // the decoder reported errors while decoding it
    DamageFramesLost = 1u << 7,        // frames the decoder could not make came just before it
    DamageReaderError = 1u << 8,       // the container's reader reported damage just before its data
};
constexpr int FrameDamageKinds = 9;
// "bitstream", "missing-reference", "concealed", "slices-missing", "corrupt", "packet-cut",
// "decoder-error", "frames-lost", "reader-error", in bit order.
extern const char* const FrameDamageNames[FrameDamageKinds];

// What the source says of a frame besides its samples. A Y4M frame says nothing: its time
// is its number times the frame period, and nothing can tell damage from picture.
struct FrameNotes {
    bool timed = false;          // a decoded file's presentation time is known:
    std::int64_t time = 0;       // time * timeBase seconds after the input's start
    Rational timeBase;
    std::uint32_t damage = 0;    // FrameDamage bits
    std::int64_t lostBefore = 0; // frames the decoder could not make just before this one
};

// One frame as stored: the planes one after the other (Y, Cb, Cr, alpha), and the FRAME
// line's parameters.
struct Y4mFrame {
    std::vector<std::uint8_t> data;
    std::string parameters;  // whatever followed "FRAME" on its line, without the newline
    FrameNotes notes;
    // Set when the samples stay in buffers held elsewhere (a decoder's) instead of `data`:
    // each plane's first row and the bytes from one row to the next, laid out as in a Y4M
    // frame within the row; `holder` keeps the buffers for as long as the frame is kept.
    const std::uint8_t* heldPlane[4] = {};
    std::ptrdiff_t heldStride[4] = {};
    std::shared_ptr<const void> holder;

    // The planes of `data`, one after the other as a Y4M frame has them.
    const std::uint8_t* Plane(const Y4mFormat& format, int plane) const;
    std::uint8_t* Plane(const Y4mFormat& format, int plane);
    // Row `row` of plane `plane`, wherever the samples are.
    const std::uint8_t* Row(const Y4mFormat& format, int plane, int row) const;
};

// Parses the text of a stream header (without the newline). Throws InputError.
Y4mFormat ParseY4mHeader(const std::string& line);

class Y4mReader {
public:
    // Reads and checks the stream header. Throws InputError.
    explicit Y4mReader(ByteSource& source);

    const Y4mFormat& Format() const { return format_; }

    // The next frame into `frame` (its buffer is reused). False at the clean end of the
    // stream; throws InputError, naming the frame, on anything else.
    bool ReadFrame(Y4mFrame& frame);

    // Frames read so far; also the number of the next frame.
    std::int64_t FramesRead() const { return framesRead_; }

    // Where the samples of the last frame read start in the source, and the bytes taken
    // from the source so far.
    std::uint64_t FrameOffset() const { return frameOffset_; }
    std::uint64_t Position() const { return taken_ - (end_ - begin_); }

    bool CanReadAgain() const { return source_.CanReadAgain(); }
    // The samples of frame `number`, which started at `offset`, read again into `frame`
    // (CanReadAgain sources only). Throws InputError when they are no longer there.
    void ReadFrameAgain(std::int64_t number, std::uint64_t offset, Y4mFrame& frame);

private:
    enum class LineEnd { None, Newline, Missing, TooLong };  // None: the input ended first
    LineEnd ReadLine(std::string& line);  // at most MaxHeaderBytes, without the newline
    std::size_t ReadBytes(std::uint8_t* out, std::size_t size);
    [[noreturn]] void FrameError(const std::string& message) const;

    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t taken_ = 0;  // bytes read from the source
    std::uint64_t frameOffset_ = 0;
    Y4mFormat format_;
    std::int64_t framesRead_ = 0;
};
