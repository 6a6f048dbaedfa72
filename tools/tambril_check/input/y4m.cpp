/*
 * Reads YUV4MPEG2 streams: a header line becomes a Y4mFormat, and each frame after it is a short
 * header line and a fixed number of bytes that the format determines. Y4mReader pulls bytes from a
 * ByteSource, in memory or behind a file descriptor, through a small buffer that serves the header
 * lines; frame data takes what is left there and then goes straight into the frame. The stream
 * header must therefore be parsed before any frame. Bad input ends in an InputError, which names
 * the frame when one was being read.
 */
#include "tools/tambril_check/input/y4m.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr char Magic[] = "YUV4MPEG2";
// sizeof counts the closing null, so the length is one less: 9 here, and 5 for FrameMagic.
constexpr std::size_t MagicLength = sizeof Magic - 1;
constexpr char FrameMagic[] = "FRAME";
constexpr std::size_t FrameMagicLength = sizeof FrameMagic - 1;
constexpr std::size_t ReadChunk = 1 << 16;  // header lines; frame data goes straight to the frame

// Bytes as a user can read them in a message: printable ASCII as is, the rest as \xNN.
std::string Printable(const std::string& text, std::size_t limit = 40) {
    std::string out;
    // The limit counts bytes of the input, not characters of the result: 40 unprintable bytes
    // become 160 characters, before any "...".
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            // The high four bits give the first digit and the low four the second: byte 0x0D
            // becomes \x0d.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

// A decimal number of at most 18 digits, nothing else.
bool ParseDecimal(const std::string& text, std::int64_t& value) {
    // Eighteen nines stay below 2^63, so the sum cannot overflow. A sign is refused as a
    // non-digit. On failure `value` may be half built ("12x" leaves 12), so it counts only when
    // the result is true.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool ParseRatio(const std::string& text, Rational& ratio) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    // Zeros pass here and are left to the caller. A second colon fails as a non-digit: "1:2:3"
    // leaves "2:3" for the denominator.
    return ParseDecimal(text.substr(0, colon), ratio.num) && ParseDecimal(text.substr(colon + 1), ratio.den);
}

// The shifts are powers of two by which chroma is smaller than luma: 411 has shiftX 2, one chroma
// sample for four pixels across.
struct ColourSpace {
    const char* name;
    int planes;
    int shiftX;
    int shiftY;
    bool alpha = false;
};

// Eight bits per sample; the 4:2:0 names differ only in where chroma sits, which a
// repeat of each chroma sample over its pixels does not use.
constexpr ColourSpace ColourSpaces[] = {
    {"420jpeg", 3, 1, 1}, {"420paldv", 3, 1, 1}, {"420mpeg2", 3, 1, 1}, {"420", 3, 1, 1},
    {"422", 3, 1, 0},     {"444", 3, 0, 0},      {"411", 3, 2, 0},      {"mono", 1, 0, 0},
    {"444alpha", 3, 0, 0, true},
};

// The same layouts with 9 to 16 bits: "420p10", "444p12", "mono16".
constexpr ColourSpace DeepColourSpaces[] = {
    {"420p", 3, 1, 1}, {"422p", 3, 1, 0}, {"444p", 3, 0, 0}, {"mono", 1, 0, 0},
};

// Sets the format's sample layout from the value of a C tag. `format` is changed only when a name
// matches.
bool ParseColourSpace(const std::string& name, Y4mFormat& format) {
    const auto take = [&](const ColourSpace& space, int bits) {
        format.planes = space.planes;
        format.chromaShiftX = space.shiftX;
        format.chromaShiftY = space.shiftY;
        format.bitDepth = bits;
        format.alpha = space.alpha;
        return true;
    };
    // Whole names go first, so "420paldv" and plain "mono" are settled before the prefixes below
    // are tried.
    for (const ColourSpace& space : ColourSpaces) {
        if (name == space.name) return take(space, 8);
    }
    for (const ColourSpace& space : DeepColourSpaces) {
        const std::size_t length = std::strlen(space.name);
        // Something must follow the prefix, which also makes depth[0] below a real character.
        if (name.size() <= length || name.compare(0, length, space.name) != 0) continue;
        const std::string depth = name.substr(length);
        std::int64_t bits = 0;
        // "420p10" leaves "10" and gives 10 bits. "420p010" fails on its leading zero, and "420p8"
        // on the range, since 8 bits go by the plain names.
        if (depth[0] != '0' && ParseDecimal(depth, bits) && bits >= 9 && bits <= 16) {
            return take(space, static_cast<int>(bits));
        }
    }
    return false;
}

}  // namespace

std::size_t MemorySource::Read(void* buffer, std::size_t size) {
    const std::size_t n = std::min(size, size_ - position_);
    // memcpy needs valid pointers even for zero bytes, so the end of the data skips it.
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

std::size_t ByteSource::ReadAt(void*, std::size_t, std::uint64_t) {
    throw InputError("this input cannot be read again");
}

std::size_t MemorySource::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
    // Tested before the subtraction below, which would wrap around for an offset past the end. The
    // position of Read is not moved.
    if (offset >= size_) return 0;
    const std::size_t n = std::min<std::size_t>(size, size_ - offset);
    std::memcpy(buffer, data_ + offset, n);
    return n;
}

FileSource::FileSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    struct stat st;
    // A pipe, or anything else that is not a regular file, leaves before regular_, start_ and
    // size_ are set.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
#ifdef _WIN32
    const auto start = ::_lseeki64(fd, 0, SEEK_CUR);
#else
    const auto start = ::lseek(fd, 0, SEEK_CUR);
#endif
    if (start < 0) return;
    regular_ = true;
    start_ = static_cast<std::uint64_t>(start);
    // Offsets count from where the descriptor stood when it was handed over: a 1000-byte file
    // already at 200 has a size of 800. A position past the end gives 0 instead of wrapping.
    size_ = static_cast<std::uint64_t>(st.st_size) > start_ ? static_cast<std::uint64_t>(st.st_size) - start_ : 0;
}

std::size_t FileSource::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    // One call may return less than asked, so this goes on until the request is filled or the file
    // ends; a result below `size` means the end.
    while (done < size) {
        const unsigned int chunk = static_cast<unsigned int>(std::min<std::size_t>(size - done, 1u << 30));
        const std::uint64_t at = start_ + offset + done;
#ifdef _WIN32
        // No pread: seek and read. Only after the pass, when nothing else reads the file.
        if (::_lseeki64(fd_, static_cast<long long>(at), SEEK_SET) < 0) {
            throw InputError("cannot read " + name_ + " again: " + std::strerror(errno));
        }
        const auto n = ::read(fd_, static_cast<char*>(buffer) + done, chunk);
#else
        // pread leaves the descriptor's position alone, so a read by offset does not disturb Read.
        const auto n = ::pread(fd_, static_cast<char*>(buffer) + done, chunk, static_cast<off_t>(at));
#endif
        // A signal came before any byte was read; `done` is unchanged, so the same place is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw InputError("cannot read " + name_ + " again: " + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileSource::Read(void* buffer, std::size_t size) {
    // One call reads at most 1 GiB: both read()s take an int or a 32-bit size.
    const unsigned int chunk = static_cast<unsigned int>(std::min<std::size_t>(size, 1u << 30));
    for (;;) {
        const auto n = ::read(fd_, buffer, chunk);
        // This may be fewer bytes than asked, as from a pipe, so callers loop; 0 is the end of the
        // input.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        throw InputError("cannot read " + name_ + ": " + std::strerror(errno));
    }
}

// The array has FrameDamageKinds entries: a name too many stops the build, but one too few leaves
// a null pointer at its end.
const char* const FrameDamageNames[FrameDamageKinds] = {"bitstream",  "missing-reference", "concealed",
                                                        "slices-missing", "corrupt", "packet-cut",
                                                        "decoder-error", "frames-lost", "reader-error"};

std::size_t Y4mFormat::LumaBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * BytesPerSample();
}

std::size_t Y4mFormat::ChromaBytes() const {
    // Mono has no chroma, and the 0 lets FrameBytes do without a case for it.
    if (planes == 1) return 0;
    return static_cast<std::size_t>(ChromaWidth()) * static_cast<std::size_t>(ChromaHeight()) * BytesPerSample();
}

// Alpha is a second plane of luma's size. 1920x1080 4:2:0 at 8 bits takes 2073600 + 2 * 518400 =
// 3110400 bytes.
std::size_t Y4mFormat::FrameBytes() const { return LumaBytes() * (alpha ? 2 : 1) + 2 * ChromaBytes(); }

const std::uint8_t* Y4mFrame::Plane(const Y4mFormat& format, int plane) const {
    // Planes lie packed in the order Y, Cb, Cr, alpha: in a 4x2 444alpha frame of 8 bits, plane 3
    // starts at 8 + 2 * 8 = 24. This looks at `data` alone, so a held frame's rows must be reached
    // through Row.
    return data.data() + (plane == 0 ? 0 : format.LumaBytes() + (plane - 1) * format.ChromaBytes());
}

std::uint8_t* Y4mFrame::Plane(const Y4mFormat& format, int plane) {
    return data.data() + (plane == 0 ? 0 : format.LumaBytes() + (plane - 1) * format.ChromaBytes());
}

const std::uint8_t* Y4mFrame::Row(const Y4mFormat& format, int plane, int row) const {
    // A held frame's rows are heldStride bytes apart, which can be more than a row's samples take,
    // so the packed offsets below do not apply.
    if (holder) return heldPlane[plane] + static_cast<std::ptrdiff_t>(row) * heldStride[plane];
    // Plane 3 is alpha, as wide as luma.
    const int width = plane == 0 || plane == 3 ? format.width : format.ChromaWidth();
    return Plane(format, plane) + static_cast<std::size_t>(row) * width * format.BytesPerSample();
}

Y4mFormat ParseY4mHeader(const std::string& line) {
    // The name must end at a space or at the line's end, so "YUV4MPEG2X" is refused; so is a line
    // shorter than the name.
    if (line.compare(0, MagicLength, Magic) != 0 || (line.size() > MagicLength && line[MagicLength] != ' ')) {
        throw InputError("not a YUV4MPEG2 stream: it starts with \"" + Printable(line, 20) + "\"");
    }
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            throw InputError("stream header holds a byte that is not printable ASCII: \"" + Printable(line) + "\"");
        }
    }
    Y4mFormat format;
    format.headerLine = line;
    bool haveWidth = false, haveHeight = false, haveColour = false;
    std::size_t position = MagicLength;
    while (position < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', position);
        if (start == std::string::npos) break;
        std::size_t stop = line.find(' ', start);
        if (stop == std::string::npos) stop = line.size();
        // It starts at a character that is not a space, so it is never empty and token[0] exists:
        // "W1920" splits into 'W' and "1920". Runs of spaces between tokens do no harm.
        const std::string token = line.substr(start, stop - start);
        const std::string value = token.substr(1);
        position = stop;
        std::int64_t number = 0;
        switch (token[0]) {
        case 'W':
        case 'H': {
            bool& seen = token[0] == 'W' ? haveWidth : haveHeight;
            const char* what = token[0] == 'W' ? "width" : "height";
            if (seen) throw InputError(std::string("stream header gives the ") + what + " twice");
            // The range is tested on the 64-bit number, before the cast to int could cut it.
            if (!ParseDecimal(value, number) || number < 1 || number > MaxDimension) {
                throw InputError(std::string("stream header: ") + what + " \"" + Printable(value) +
                                 "\" is not a number from 1 to " + std::to_string(MaxDimension));
            }
            (token[0] == 'W' ? format.width : format.height) = static_cast<int>(number);
            seen = true;
            break;
        }
        case 'F':
            // F0:0 says the rate is unknown, as a stream without F does.
            if (!ParseRatio(value, format.frameRate) ||
                ((format.frameRate.num < 1 || format.frameRate.den < 1) &&
                 (format.frameRate.num != 0 || format.frameRate.den != 0))) {
                // 25:0 and 0:1 end here, as does anything without a colon; 0:0 passes.
                throw InputError("stream header: frame rate \"" + Printable(value) +
                                 "\" is not two positive numbers like 25:1");
            }
            break;
        case 'A': {
            Rational aspect;
            // Only the form is checked; the ratio itself is dropped.
            if (!ParseRatio(value, aspect)) {
                throw InputError("stream header: pixel aspect \"" + Printable(value) + "\" is not like 1:1");
            }
            break;
        }
        case 'I':
            // strchr would also find the closing null, but the printable check above has ruled out
            // a null byte in the value.
            if (value.size() != 1 || std::strchr("ptbm?", value[0]) == nullptr) {
                throw InputError("stream header: interlacing \"" + Printable(value) + "\" is none of p, t, b, m, ?");
            }
            break;
        case 'C':
            if (haveColour) throw InputError("stream header gives the colour space twice");
            if (!ParseColourSpace(value, format)) {
                throw InputError("stream header: unsupported colour space \"" + Printable(value) +
                                 "\" (supported: 444, 444alpha, 422, 420jpeg, 420paldv, 420mpeg2, 420, 411, mono, "
                                 "with p9..p16 for more bits, e.g. 420p10, and mono9..mono16)");
            }
            format.colourSpace = value;
            haveColour = true;
            break;
        case 'X':
            if (value.compare(0, 11, "COLORRANGE=") == 0) {
                // Writers differ in letter case: FULL, full, Full.
                std::string range = value.substr(11);
                // Done by hand for ASCII only, so the program's locale has no say in it.
                for (char& c : range) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                if (range == "LIMITED") {
                    format.fullRange = false;
                } else if (range == "FULL") {
                    format.fullRange = true;
                } else {
                    throw InputError("stream header: colour range \"" + Printable(value.substr(11)) +
                                     "\" is neither LIMITED nor FULL");
                }
                // Tells a stated range from a default one: Y4mFrameSource reports a range tag only
                // when this is set. If the tag is repeated, the last one counts.
                format.rangeGiven = true;
            }
            break;  // other extensions say nothing about the samples
        default:
            break;  // tags this reader does not know are ignored, as the format asks
        }
    }
    if (!haveWidth || !haveHeight) {
        throw InputError(std::string("stream header has no ") + (haveWidth ? "height (H)" : "width (W)"));
    }
    // Without a C tag only the name is filled in; planes, shifts and depth stay as Y4mFormat
    // starts them.
    if (!haveColour) format.colourSpace = "420jpeg";
    // Has to wait until all tokens are read: they come in any order, and the size depends on W, H
    // and C together.
    if (static_cast<std::int64_t>(format.FrameBytes()) > MaxFrameBytes) {
        throw InputError("stream header: a " + std::to_string(format.width) + "x" + std::to_string(format.height) +
                         " " + format.colourSpace + " frame takes " + std::to_string(format.FrameBytes()) +
                         " bytes, more than the limit of " + std::to_string(MaxFrameBytes));
    }
    return format;
}

Y4mReader::Y4mReader(ByteSource& source) : source_(source), buffer_(ReadChunk) {
    std::string line;
    const LineEnd end = ReadLine(line);
    if (end == LineEnd::None) throw EmptyInputError("empty input: no YUV4MPEG2 stream header");
    // For a wrong start this call throws, so the two checks below see only lines that begin as
    // Y4M. A binary file without a newline is then called "not a YUV4MPEG2 stream", not a header
    // that is too long.
    if (line.compare(0, MagicLength, Magic) != 0) ParseY4mHeader(line);  // names the wrong start
    if (end == LineEnd::TooLong) {
        throw InputError("stream header is longer than " + std::to_string(MaxHeaderBytes) + " bytes: \"" +
                         Printable(line) + "\"");
    }
    if (end == LineEnd::Missing) throw InputError("stream header ends without a newline: \"" + Printable(line) + "\"");
    format_ = ParseY4mHeader(line);
}

Y4mReader::LineEnd Y4mReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        // Refilled only when used up: bytes after the newline stay in the buffer, where ReadBytes
        // or the next ReadLine picks them up.
        if (begin_ == end_) {
            begin_ = 0;
            end_ = source_.Read(buffer_.data(), buffer_.size());
            taken_ += end_;
            // None means the source ended before a single byte of the line; an empty line with its
            // newline is Newline.
            if (end_ == 0) return line.empty() ? LineEnd::None : LineEnd::Missing;
        }
        const auto* start = buffer_.data() + begin_;
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t take = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
        // A line of exactly MaxHeaderBytes still passes, as the newline is not counted. A longer
        // one is cut to the limit for the message and not consumed, so the caller must give up, as
        // both callers do.
        if (line.size() + take > MaxHeaderBytes) {
            line.append(reinterpret_cast<const char*>(start), MaxHeaderBytes - line.size());
            return LineEnd::TooLong;
        }
        line.append(reinterpret_cast<const char*>(start), take);
        begin_ += take;
        if (newline) {
            ++begin_;
            return LineEnd::Newline;
        }
    }
}

std::size_t Y4mReader::ReadBytes(std::uint8_t* out, std::size_t size) {
    // Bytes the buffer took beyond the header line come first, or the frame would lose its start.
    // With 100 left and 1000 wanted, 100 are copied and 900 are read straight into `out`.
    std::size_t done = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, done);
    begin_ += done;
    while (done < size) {
        const std::size_t n = source_.Read(out + done, size - done);
        if (n == 0) break;
        taken_ += n;
        done += n;
    }
    return done;
}

void Y4mReader::FrameError(const std::string& message) const {
    // ReadFrame counts a frame only once it is whole, so framesRead_ is still the number of the
    // one that failed, from 0.
    throw InputError("frame " + std::to_string(framesRead_) + ": " + message);
}

bool Y4mReader::ReadFrame(Y4mFrame& frame) {
    std::string line;
    const LineEnd end = ReadLine(line);
    // Nothing after the last frame's data is the one clean end; a single further byte must begin a
    // frame header.
    if (end == LineEnd::None) return false;
    // What the bytes are not comes first: a stray byte is no "unterminated header".
    if (line.compare(0, FrameMagicLength, FrameMagic, 0, std::min(line.size(), FrameMagicLength)) != 0 ||
        (line.size() > FrameMagicLength && line[FrameMagicLength] != ' ')) {
        FrameError("expected a FRAME header, found \"" + Printable(line) + "\"");
    }
    if (end == LineEnd::TooLong) {
        FrameError("frame header is longer than " + std::to_string(MaxHeaderBytes) + " bytes: \"" + Printable(line) + "\"");
    }
    if (end == LineEnd::Missing) FrameError("frame header ends without a newline: \"" + Printable(line) + "\"");
    // The first test compares only as many characters as the line has, so "FRA" or an empty line
    // gets this far.
    if (line.size() < FrameMagicLength) FrameError("expected a FRAME header, found \"" + Printable(line) + "\"");
    // The space after FRAME is kept: "FRAME Ip" gives " Ip".
    frame.parameters.assign(line, FrameMagicLength, std::string::npos);
    frame.notes = FrameNotes{};
    // Taken after the header line, so it is where the samples start, which is where ReadFrameAgain
    // reads.
    frameOffset_ = Position();
    // The buffer grows only as bytes arrive: a header that promises a huge frame followed
    // by a few bytes costs a few bytes, not the whole frame.
    const std::size_t size = format_.FrameBytes();
    std::size_t got = 0;
    while (got < size) {
        // Steps of 1 MiB at first, then doubling, never past the frame: 3110400 bytes are asked
        // for up to 1048576, 2097152 and then 3110400.
        const std::size_t want = std::min(size, std::max<std::size_t>(2 * got, got + (1u << 20)));
        if (frame.data.size() < want) {
            try {
                frame.data.resize(want);
            } catch (const std::bad_alloc&) {
                FrameError("cannot allocate " + std::to_string(size) + " bytes for one frame");
            }
        }
        const std::size_t n = ReadBytes(frame.data.data() + got, want - got);
        got += n;
        // ReadBytes returns less only when the source has ended, so there is nothing to wait for.
        if (got < want) {
            FrameError("truncated: the stream ends after " + std::to_string(got) + " of the frame's " +
                       std::to_string(size) + " bytes");
        }
    }
    // A reused buffer may come from a larger frame; it is cut to this one's size.
    frame.data.resize(size);
    // Row prefers held planes while a holder is set, and would go on showing the old picture
    // instead of `data`.
    frame.holder.reset();
    ++framesRead_;
    return true;
}

void Y4mReader::ReadFrameAgain(std::int64_t number, std::uint64_t offset, Y4mFrame& frame) {
    const std::size_t size = format_.FrameBytes();
    frame.data.resize(size);
    // Goes past buffer_ and the frame count, so the pass itself is not moved. A short read means
    // the input no longer holds the whole frame; `number` serves only the message.
    if (source_.ReadAt(frame.data.data(), size, offset) != size) {
        throw InputError("frame " + std::to_string(number) + ": the input ended when it was read again for its picture");
    }
}
