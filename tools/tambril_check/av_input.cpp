// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/av_input.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace {

// av_strerror writes a generic text for codes it does not know, so the result can be used in a
// message whatever the code.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The library returns null for a number that is no format it knows; the number itself then goes
// into the text, so -1 reads "pixel format -1". Callers can use this in an error message before
// they know the format is valid.
std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "pixel format " + std::to_string(format);
}

using Component = AvSampleLayout::Component;
using RowCopy = AvSampleLayout::RowCopy;

// A row already laid out as Y4M lays it out: 8-bit samples, or 16-bit little-endian words
// with the value in the low bits. Every value a decoder writes is below 2^depth, so the
// copy is the masked read of the general path; a raw file holding a larger value is refused
// by the check as it is from a Y4M stream.
void CopyRow(const Component& c, const std::uint8_t* row, int width, std::uint8_t* out) {
    // The step is not looked at here: AvSampleLayoutOf picks this function only when step equals
    // outBytes, so the samples lie side by side.
    std::memcpy(out, row + c.offset, static_cast<std::size_t>(width) * c.outBytes);
}

// Any other layout: each sample read from its word of 1, 2 or 4 bytes as FFmpeg reads it
// (av_read_image_line2): shifted down and masked to its depth. Interleaved chroma (NV12,
// NV21, NV16, NV24, NV42) is read every other byte. Formats that keep fewer bits in the top
// of a 16-bit word (P010, P210, P410, Y210) hold zeros below them, so shifting right gives
// the coded value back with no bit lost; big-endian words are put together from their bytes.
template <int WordBytes, bool BigEndian, int OutBytes>
void GatherRow(const Component& c, const std::uint8_t* row, int width, std::uint8_t* out) {
    const std::uint8_t* in = row + c.offset;
    // The step is in bytes from one sample of this component to the next. NV12 chroma has step 2,
    // so Cb is read at bytes 0, 2, 4 and Cr at 1, 3, 5.
    for (int x = 0; x < width; ++x, in += c.step) {
        std::uint32_t word = 0;
        if constexpr (WordBytes == 1) {
            word = in[0];
        } else if constexpr (WordBytes == 2) {
            word = BigEndian ? std::uint32_t{in[0]} << 8 | in[1] : std::uint32_t{in[1]} << 8 | in[0];
        } else if constexpr (BigEndian) {
            word = std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
        } else {
            word = std::uint32_t{in[3]} << 24 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
        }
        // The shift binds tighter than the mask. With P010, shift 6 and mask 1023 turn the word
        // 0xFFC0 into 0x3FF, or 1023; neighbouring components packed into the same word are masked
        // away.
        const std::uint32_t value = word >> c.shift & c.mask;
        if constexpr (OutBytes == 1) {
            out[x] = static_cast<std::uint8_t>(value);
        } else {
            // The low byte goes first whatever the byte order of the machine, since Y4M words are
            // little-endian.
            out[2 * x] = static_cast<std::uint8_t>(value);
            out[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
}

// The word size and byte order are settled once per component, so GatherRow's loop has no such
// choice left to make for each sample.
RowCopy ChooseRow(int wordBytes, bool bigEndian, int outBytes) {
    if (outBytes == 1) {
        if (wordBytes == 1) return GatherRow<1, false, 1>;
        if (wordBytes == 2) return bigEndian ? GatherRow<2, true, 1> : GatherRow<2, false, 1>;
        return bigEndian ? GatherRow<4, true, 1> : GatherRow<4, false, 1>;
    }
    // One-byte words need no case here: two output bytes mean a depth above 8, and a sample that
    // deep never fits in one byte.
    if (wordBytes == 2) return bigEndian ? GatherRow<2, true, 2> : GatherRow<2, false, 2>;
    return bigEndian ? GatherRow<4, true, 2> : GatherRow<4, false, 2>;
}

}  // namespace

// Turns a pixel format into a recipe for CopyAvFrame: one entry per output plane, saying where its
// samples lie and which row function reads them. A format that cannot be read as coded Y'CbCr
// throws InputError, so a returned layout has one or three planes, one depth of 8 to 16 bits and a
// subsampling that ColourSpaceName can name.
AvSampleLayout AvSampleLayoutOf(int pixelFormat, int stream) {
    const std::string name = PixelFormatName(pixelFormat);
    const std::string which = "stream " + std::to_string(stream);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (d == nullptr) throw InputError(which + " decodes to " + name + ", which this FFmpeg does not describe");
    // This always throws, so the code after each call can rely on the refused case being gone.
    const auto refuse = [&](const std::string& kind, const std::string& why) {
        throw InputError(which + " is " + kind + " (" + name + "): the check needs Y'CbCr samples as coded; " + why);
    };
    if (d->flags & AV_PIX_FMT_FLAG_HWACCEL) refuse("in hardware frames", "they are not in memory");
    if (d->flags & AV_PIX_FMT_FLAG_PAL) refuse("palette", "its pixels index a table of RGB colours");
    // Bayer formats also carry the RGB flag, so this test has to come before the RGB one to give
    // the more exact reason.
    if (d->flags & AV_PIX_FMT_FLAG_BAYER) refuse("Bayer raw", "it holds one colour per photosite, before demosaicing");
    if (d->flags & AV_PIX_FMT_FLAG_RGB) refuse("RGB", "a conversion to Y'CbCr would be checked, not the video");
    if (std::strncmp(d->name, "xyz", 3) == 0) refuse("XYZ", "a conversion to Y'CbCr would be checked, not the video");
    if (d->flags & AV_PIX_FMT_FLAG_FLOAT) refuse("floating point", "its samples are not whole numbers of 8 to 16 bits");
    if (d->flags & AV_PIX_FMT_FLAG_BITSTREAM) refuse("bit-packed", "its samples are not whole numbers of 8 to 16 bits");
    // U Y Y V Y Y: its luma is not evenly spaced, which a descriptor's step cannot say.
    if (std::strcmp(d->name, "uyyvyy411") == 0) refuse("packed 4:1:1", "its luma lies where its descriptor does not say");

    AvSampleLayout layout;
    layout.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // Alpha is counted out because it is not copied: yuva420p has 4 components and leaves 3, grey
    // with alpha has 2 and leaves 1.
    const int colours = d->nb_components - (layout.alpha ? 1 : 0);
    if (colours != 1 && colours != 3) refuse("not Y'CbCr", "it has " + std::to_string(colours) + " colour components");
    // These are planes of the output, not of the decoder's memory: NV12 keeps its chroma in one
    // shared plane but still yields three here.
    layout.planes = colours;
    layout.bits = d->comp[0].depth;
    // Alpha comes last among the components, so stopping at the colour count leaves its depth out
    // of the comparison.
    for (int c = 1; c < colours; ++c) {
        if (d->comp[c].depth != layout.bits) refuse("of mixed depths", "Y4M gives every plane one depth");
    }
    if (layout.bits < 8 || layout.bits > 16) {
        throw InputError(which + " has " + std::to_string(layout.bits) + "-bit samples (" + name +
                         "): the check reads 8 to 16 bits");
    }
    if (colours == 3) {
        const int x = d->log2_chroma_w, y = d->log2_chroma_h;
        layout.chromaShiftX = x;
        layout.chromaShiftY = y;
        // The shifts are powers of two: (0,0) is 4:4:4, (1,0) is 4:2:2, (1,1) is 4:2:0 and (2,0)
        // is 4:1:1, the last at 8 bits only. Adding a pair here needs a matching name in
        // ColourSpaceName, which tells them apart with fewer tests.
        const bool known = (y == 0 && x <= 1) || (x == 1 && y == 1) || (x == 2 && y == 0 && layout.bits == 8);
        if (!known) {
            const char* subsampling = x == 0 && y == 1   ? "4:4:0"
                                      : x == 2 && y == 2 ? "4:1:0"
                                      : x == 2           ? "4:1:1 above 8 bits"
                                                         : "subsampled chroma";
            throw InputError(which + " has " + subsampling + " (" + name +
                             "), a layout Y4M and the check do not have (4:2:0, 4:2:2, 4:4:4, 4:1:1 at 8 bits, mono)");
        }
    }
    // The yuvj formats state full range by their very name; the constructor lets this win over the
    // range tag.
    layout.fullRange = std::strncmp(d->name, "yuvj", 4) == 0;
    const bool bigEndian = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
    const int outBytes = layout.bits > 8 ? 2 : 1;
    for (int c = 0; c < colours; ++c) {
        const AVComponentDescriptor& from = d->comp[c];
        // The position just above the sample's highest bit decides the word size: 8 bits unshifted
        // need 1 byte, P010's 6 + 10 = 16 need 2, and a 10-bit sample shifted by 20 needs 4.
        const int top = from.shift + from.depth;
        if (top > 32 || from.step < 1) refuse("laid out in a way this reader does not know", "it cannot be read exactly");
        const int wordBytes = top <= 8 ? 1 : top <= 16 ? 2 : 4;
        Component& to = layout.components[c];
        to.plane = from.plane;
        to.step = from.step;
        // A big-endian format's byte-sized sample is the second byte of its word, as FFmpeg reads it.
        to.offset = from.offset + (wordBytes == 1 && bigEndian ? 1 : 0);
        to.shift = from.shift;
        // Ten bits give 1023. The depth was checked to be at most 16, so the shift cannot
        // overflow.
        to.mask = (1u << from.depth) - 1;
        to.outBytes = outBytes;
        // Decided for each component, so one format can use both ways: NV12 luma has step 1 and is
        // copied, while its chroma has step 2 and is gathered. Byte order matters only when a
        // sample takes two bytes.
        const bool asY4m = wordBytes == outBytes && from.step == outBytes && from.shift == 0 && (!bigEndian || outBytes == 1);
        to.row = asY4m ? CopyRow : ChooseRow(wordBytes, bigEndian, outBytes);
    }
    return layout;
}

// The frame must have the size and pixel format that layout and format were made from, because
// nothing is checked here; ReadFrame compares them first. The planes are written without padding
// between rows.
void CopyAvFrame(const AvSampleLayout& layout, const AVFrame& frame, const Y4mFormat& format, Y4mFrame& out) {
    out.data.resize(format.FrameBytes());
    // The caller may pass the same Y4mFrame again, and a decoded frame has no parameters of its
    // own to put here.
    out.parameters.clear();
    for (int p = 0; p < format.planes; ++p) {
        const Component& c = layout.components[p];
        const int width = p == 0 ? format.width : format.ChromaWidth();
        const int height = p == 0 ? format.height : format.ChromaHeight();
        const std::size_t rowBytes = static_cast<std::size_t>(width) * format.BytesPerSample();
        std::uint8_t* to = out.Plane(format, p);
        const std::uint8_t* from = frame.data[c.plane];
        for (int row = 0; row < height; ++row, to += rowBytes) {
            // The line size may be wider than the picture, and FFmpeg allows it to be negative for
            // a picture stored bottom up, so rows are found by a signed offset. The cast comes
            // before the product so that it is not computed in int.
            c.row(c, from + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane], width, to);
        }
    }
}

namespace {

// Gives the value of the header's C tag: "420p10" for 10-bit 4:2:0, "mono" for 8-bit grey. It
// tells the layouts apart with the fewest tests, taking a horizontal shift of 0 as 4:4:4, and so
// relies on AvSampleLayoutOf having refused 4:4:0 and 4:1:0.
std::string ColourSpaceName(const AvSampleLayout& layout, AVChromaLocation location) {
    const std::string depth = layout.bits > 8 ? std::to_string(layout.bits) : "";
    if (layout.planes == 1) return "mono" + depth;
    const int x = layout.chromaShiftX, y = layout.chromaShiftY;
    const char* base = x == 0 ? "444" : x == 2 ? "411" : y == 0 ? "422" : "420";
    if (layout.bits > 8) return std::string(base) + "p" + depth;
    // Where 4:2:0 chroma sits, named as ffmpeg's Y4M output names it; the check does not use it.
    if (y == 1) {
        // An unspecified location, or one other than top left and left, is named 420jpeg.
        return location == AVCHROMA_LOC_TOPLEFT ? "420paldv" : location == AVCHROMA_LOC_LEFT ? "420mpeg2" : "420jpeg";
    }
    return base;
}

// The grouping goes by the first letter of FFmpeg's name, the field coded first. An unknown order
// is written as progressive, like a progressive one.
char InterlacingOf(AVFieldOrder order) {
    switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: return 't';
    case AV_FIELD_BB:
    case AV_FIELD_BT: return 'b';
    default: return 'p';
    }
}

}  // namespace

// Owns the FFmpeg objects and is the opaque pointer that ReadInput and SeekInput get back, so it
// must stay at one address while io exists. The pointers start null and the free functions accept
// null, so the destructor also cleans up after a constructor that threw halfway.
struct AvFrameSource::State {
    explicit State(ByteSource& s) : source(s), seekable(s.CanReadAgain()) {}
    ~State() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);  // leaves `io`, which is ours
        // The buffer is freed through the context, not through the pointer first allocated,
        // because the library may have replaced it. This must come before the context itself goes.
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // A failed read reaches the decoder loop only as a bare I/O code, so the text kept by
    // ReadInput is preferred when there is one.
    [[noreturn]] void Fail(std::int64_t number, const std::string& what, int code) const {
        throw InputError("frame " + std::to_string(number) + ": " + what + ": " +
                         (sourceError.empty() ? ErrorText(code) : sourceError));
    }

    // The next decoded frame into `frame`; false at the end of the stream.
    bool Decode(std::int64_t number) {
        for (;;) {
            // Frames are asked for before packets are fed, because one packet may yield no frame
            // or several. A new packet is sent only once the decoder has said it wants more, so it
            // is never too full to take it.
            int result = avcodec_receive_frame(codec, frame);
            if (result >= 0) return true;
            if (result == AVERROR_EOF) return false;
            if (result != AVERROR(EAGAIN)) Fail(number, "decoding", result);
            result = av_read_frame(format, packet);
            if (result == AVERROR_EOF) {
                // A null packet starts draining. From then on the decoder returns its remaining
                // frames and then end of file, not EAGAIN, so the loop ends.
                result = avcodec_send_packet(codec, nullptr);  // the frames the decoder still holds
                if (result < 0) Fail(number, "decoding", result);
                continue;
            }
            if (result < 0) Fail(number, "reading", result);
            // For a packet of another stream, result keeps the success of av_read_frame, and the
            // check below passes.
            if (packet->stream_index == stream) result = avcodec_send_packet(codec, packet);
            // The decoder keeps its own reference to what it needs. Releasing ours before the
            // check means it is also released when Fail throws.
            av_packet_unref(packet);
            if (result < 0) Fail(number, "decoding", result);
        }
    }

    ByteSource& source;
    const bool seekable;
    std::int64_t position = 0;  // where the next read starts
    std::string sourceError;    // what `source` threw, for the message of the error it caused
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool held = false;  // `frame` holds the first frame, decoded to learn the format
    AvSampleLayout layout;
    // Taken from the first frame; ReadFrame holds every later one to them.
    int width = 0, height = 0, pixelFormat = -1;
    Y4mFormat y4m;
    SourceInfo info;
    std::string note;
    // Also the number, counted from 0, of the next frame to hand out, which is how error messages
    // name it.
    std::int64_t framesRead = 0;
};

namespace {

// The libraries read the input through these; nothing may be thrown across them.
int ReadInput(void* opaque, std::uint8_t* buffer, int size) {
    AvFrameSource::State& s = *static_cast<AvFrameSource::State*>(opaque);
    try {
        // A source that can be read again is read at an explicit position, so a seek need only
        // change that number. Any other source is read straight on.
        const std::size_t n = s.seekable ? s.source.ReadAt(buffer, static_cast<std::size_t>(size),
                                                           static_cast<std::uint64_t>(s.position))
                                         : s.source.Read(buffer, static_cast<std::size_t>(size));
        // FFmpeg expects the end as an error code, not as a count of 0.
        if (n == 0) return AVERROR_EOF;
        s.position += static_cast<std::int64_t>(n);
        return static_cast<int>(n);
    } catch (const std::exception& error) {
        s.sourceError = error.what();
        return AVERROR(EIO);
    }
}

// Moves only the stored position; the source is not touched until the next ReadInput. With a size
// of 1000, SEEK_END and -100 give 900. An offset past the end is accepted here.
std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
    AvFrameSource::State& s = *static_cast<AvFrameSource::State*>(opaque);
    const auto size = static_cast<std::int64_t>(s.source.Size());
    // AVSEEK_FORCE is a flag added to the mode and would keep it from matching a case.
    switch (whence & ~AVSEEK_FORCE) {
    // This asks for the size and must leave the position alone. A size of 0 counts as unknown.
    case AVSEEK_SIZE: return size > 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET: break;
    case SEEK_CUR: offset += s.position; break;
    case SEEK_END:
        if (size <= 0) return AVERROR(ENOSYS);
        offset += size;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    s.position = offset;
    return offset;
}

// The first video stream that is not a still picture attached to the file, or the one asked for.
int ChooseStream(const AVFormatContext& format, int wanted) {
    const int count = static_cast<int>(format.nb_streams);
    // A negative number means no stream was asked for.
    if (wanted >= 0) {
        if (wanted >= count) {
            throw InputError("--stream " + std::to_string(wanted) + ": the file has " + std::to_string(count) +
                             (count == 1 ? " stream, 0" : " streams, 0 to " + std::to_string(count - 1)));
        }
        const AVCodecParameters& p = *format.streams[wanted]->codecpar;
        if (p.codec_type != AVMEDIA_TYPE_VIDEO) {
            const char* type = av_get_media_type_string(p.codec_type);
            throw InputError("--stream " + std::to_string(wanted) + " is " + (type ? type : "unknown") + " (" +
                             avcodec_get_name(p.codec_id) + "), not video");
        }
        // An attached picture is accepted when asked for by number; only the automatic choice
        // below passes it over.
        return wanted;
    }
    for (int i = 0; i < count; ++i) {
        const AVStream& s = *format.streams[i];
        if (s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) return i;
    }
    throw InputError("the file has no video stream");
}

}  // namespace

// Opens the input, picks a stream, opens its decoder and decodes one frame, since only a real
// frame shows the size and pixel format that come out. On failure it throws, and State frees
// whatever was already made.
AvFrameSource::AvFrameSource(ByteSource& source, const std::string& name, int wanted)
    : state_(std::make_unique<State>(source)) {
    State& s = *state_;
    // What goes wrong comes back as an InputError; the libraries' own notes would only
    // break into the progress line.
    av_log_set_level(AV_LOG_ERROR);
    constexpr int BufferBytes = 1 << 16;
    // It has to come from av_malloc, because the library may free or reallocate it.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(BufferBytes));
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    s.format = avformat_alloc_context();
    if (buffer) {
        s.io = avio_alloc_context(buffer, BufferBytes, 0, &s, ReadInput, nullptr, s.seekable ? SeekInput : nullptr);
        // Without a context to own it, the buffer would be missed by State's destructor.
        if (!s.io) av_free(buffer);
    }
    if (!s.io || !s.packet || !s.frame || !s.format) throw std::bad_alloc();
    s.io->seekable = s.seekable ? AVIO_SEEKABLE_NORMAL : 0;
    s.format->pb = s.io;
    // Tells the library that the I/O context belongs to the caller, so closing the input leaves it
    // alone.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int result = avformat_open_input(&s.format, name.c_str(), nullptr, nullptr);  // frees the context on failure
    if (result < 0) {
        throw InputError("neither a YUV4MPEG2 stream nor a video file FFmpeg can read: " + (s.sourceError.empty() ? ErrorText(result) : s.sourceError));
    }
    // The packets examined here are kept by the library and come back from av_read_frame, so the
    // first frames are not lost even when the source cannot seek.
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) {
        throw InputError(std::string("cannot read the streams of this file, taken for ") + s.format->iformat->long_name +
                         ": " + (s.sourceError.empty() ? ErrorText(result) : s.sourceError));
    }

    s.stream = ChooseStream(*s.format, wanted);
    AVStream& stream = *s.format->streams[s.stream];
    const std::string which = "stream " + std::to_string(s.stream);
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder) {
        throw InputError(which + " is " + avcodec_get_name(stream.codecpar->codec_id) + ", which this FFmpeg cannot decode");
    }
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec) throw std::bad_alloc();
    result = avcodec_parameters_to_context(s.codec, stream.codecpar);
    if (result < 0) throw InputError(which + ": " + ErrorText(result));
    s.codec->pkt_timebase = stream.time_base;
    // Threading must be set before avcodec_open2. Frame threads hold frames back, which Decode
    // makes up for by draining at the end.
    s.codec->thread_count = 0;  // as many as there are cores
    s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) throw InputError(which + ": cannot open the " + decoder->name + " decoder: " + ErrorText(result));

    // The first frame gives the format; ReadFrame hands it out first.
    if (!s.Decode(0)) throw InputError(which + " (" + decoder->name + ") has no frames");
    s.held = true;
    const AVFrame& first = *s.frame;
    s.width = first.width;
    s.height = first.height;
    s.pixelFormat = first.format;
    s.layout = AvSampleLayoutOf(first.format, s.stream);
    if (s.layout.alpha) {
        s.note = which + " has alpha (" + PixelFormatName(first.format) + "); the check reads Y, Cb and Cr and ignores it";
    }
    if (s.width < 1 || s.height < 1 || s.width > MaxDimension || s.height > MaxDimension) {
        throw InputError(which + ": a " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                         " picture; the check takes 1 to " + std::to_string(MaxDimension) + " pixels on a side");
    }

    // What the stream says, else what its first frame says.
    const AVCodecParameters& p = *stream.codecpar;
    const AVColorRange range = p.color_range != AVCOL_RANGE_UNSPECIFIED ? p.color_range : first.color_range;
    const AVColorSpace matrix = p.color_space != AVCOL_SPC_UNSPECIFIED ? p.color_space : first.colorspace;
    const AVChromaLocation location =
        p.chroma_location != AVCHROMA_LOC_UNSPECIFIED ? p.chroma_location : first.chroma_location;
    SourceInfo& info = s.info;
    info.container = s.format->iformat->name;
    info.codec = decoder->name;
    info.streamIndex = s.stream;
    // A yuvj format counts as full range even if the tag says limited.
    info.rangeTag = s.layout.fullRange || range == AVCOL_RANGE_JPEG ? RangeTag::Full
                    : range == AVCOL_RANGE_MPEG                    ? RangeTag::Limited
                                                                   : RangeTag::Unknown;
    if (matrix != AVCOL_SPC_UNSPECIFIED) {
        const char* matrixName = av_color_space_name(matrix);
        if (matrixName) info.matrixTag = matrixName;
    }
    const AVDictionaryEntry* timecode = av_dict_get(stream.metadata, "timecode", nullptr, 0);
    if (!timecode) timecode = av_dict_get(s.format->metadata, "timecode", nullptr, 0);
    if (timecode) info.startTimecode = timecode->value;

    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
    // From here on a denominator of 0 means the rate is unknown; the frame count and the header
    // both test for that.
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 0};
    if (rate.den > 0) av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT_MAX);
    // The container's own count comes first, then the stream's duration times the rate, then the
    // file's. For example, 900000 ticks of 1/90000 s at 25 frames a second give 250. The two
    // computed counts are estimates, and with none of the three frameCount is left as it was.
    if (stream.nb_frames > 0) {
        info.frameCount = stream.nb_frames;
    } else if (rate.den > 0 && stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        info.frameCount = av_rescale_q(stream.duration, stream.time_base, av_inv_q(rate));
    } else if (rate.den > 0 && s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
        info.frameCount = av_rescale_q(s.format->duration, AV_TIME_BASE_Q, av_inv_q(rate));
    }

    // The Y4M header line that says all this, read back as any Y4M header is.
    AVRational aspect = av_guess_sample_aspect_ratio(s.format, &stream, s.frame);
    if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT_MAX);
    const std::string colourSpace = ColourSpaceName(s.layout, location);
    // A typical result is "YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1 C420p10 XCOLORRANGE=LIMITED".
    // The F tag is left out when the rate is unknown, and the range tag when the range is.
    std::string header = "YUV4MPEG2 W" + std::to_string(s.width) + " H" + std::to_string(s.height);
    if (rate.den > 0) header += " F" + std::to_string(rate.num) + ":" + std::to_string(rate.den);
    header += std::string(" I") + InterlacingOf(p.field_order) + " A" + std::to_string(aspect.num) + ":" +
              std::to_string(aspect.den) + " C" + colourSpace;
    if (info.rangeTag != RangeTag::Unknown) {
        header += info.rangeTag == RangeTag::Full ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
    }
    Y4mFormat probe;
    probe.width = s.width;
    probe.height = s.height;
    probe.planes = s.layout.planes;
    probe.chromaShiftX = s.layout.chromaShiftX;
    probe.chromaShiftY = s.layout.chromaShiftY;
    probe.bitDepth = s.layout.bits;
    if (static_cast<std::int64_t>(probe.FrameBytes()) > MaxFrameBytes) {
        throw InputError(which + ": a " + std::to_string(s.width) + "x" + std::to_string(s.height) + " " + colourSpace +
                         " frame takes " + std::to_string(probe.FrameBytes()) + " bytes, more than the limit of " +
                         std::to_string(MaxFrameBytes));
    }
    // CopyAvFrame takes its planes and sizes from this format but its components from the layout,
    // so the C tag must read back as the same planes, subsampling and depth.
    s.y4m = ParseY4mHeader(header);
}

// Defined here, where State is complete, because the unique_ptr must be able to delete it.
AvFrameSource::~AvFrameSource() = default;

const Y4mFormat& AvFrameSource::Format() const { return state_->y4m; }
const SourceInfo& AvFrameSource::Info() const { return state_->info; }
std::int64_t AvFrameSource::FramesRead() const { return state_->framesRead; }
const std::string& AvFrameSource::Note() const { return state_->note; }

// Counts what the demuxer has consumed, which can lag behind State's position by what still waits
// in the I/O buffer. A negative result is an error and is reported as 0.
std::uint64_t AvFrameSource::Position() const {
    const std::int64_t position = avio_tell(state_->format->pb);
    return position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

std::uint64_t AvFrameSource::Size() const { return state_->source.Size(); }

bool AvFrameSource::ReadFrame(Y4mFrame& out) {
    State& s = *state_;
    const std::int64_t number = s.framesRead;
    // While the first frame is held, Decode must not run, as it would overwrite that frame. At the
    // end of the stream, out is left untouched.
    if (!s.held && !s.Decode(number)) return false;
    s.held = false;
    const AVFrame& f = *s.frame;
    // The layout and the output size were fixed by the first frame, so copying a frame of another
    // shape could read outside its planes.
    if (f.width != s.width || f.height != s.height || f.format != s.pixelFormat) {
        throw InputError("frame " + std::to_string(number) + ": the picture changes from " + std::to_string(s.width) +
                         "x" + std::to_string(s.height) + " " + PixelFormatName(s.pixelFormat) + " to " +
                         std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
                         PixelFormatName(f.format) + "; the check needs one size and format throughout");
    }
    CopyAvFrame(s.layout, f, s.y4m, out);
    // The samples are in out by now, so the decoder can have its buffer back.
    av_frame_unref(s.frame);
    ++s.framesRead;
    return true;
}
