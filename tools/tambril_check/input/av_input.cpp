#include "tools/tambril_check/input/av_input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/tambril_check/input/new_threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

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
        const std::uint32_t value = word >> c.shift & c.mask;
        if constexpr (OutBytes == 1) {
            out[x] = static_cast<std::uint8_t>(value);
        } else {
            out[2 * x] = static_cast<std::uint8_t>(value);
            out[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
}

RowCopy ChooseRow(int wordBytes, bool bigEndian, int outBytes) {
    if (outBytes == 1) {
        if (wordBytes == 1) return GatherRow<1, false, 1>;
        if (wordBytes == 2) return bigEndian ? GatherRow<2, true, 1> : GatherRow<2, false, 1>;
        return bigEndian ? GatherRow<4, true, 1> : GatherRow<4, false, 1>;
    }
    if (wordBytes == 2) return bigEndian ? GatherRow<2, true, 2> : GatherRow<2, false, 2>;
    return bigEndian ? GatherRow<4, true, 2> : GatherRow<4, false, 2>;
}

// A stream's pixel format as its descriptor says, with the names messages give the two.
struct FormatSeen {
    const AVPixFmtDescriptor& d;
    std::string which, name;

    [[noreturn]] void Refuse(const std::string& kind, const std::string& why) const {
        throw InputError(which + " is " + kind + " (" + name + "): the check needs Y'CbCr samples as coded; " + why);
    }
};

// The kinds of format the check cannot read, in the order they are looked for: a flag of
// the descriptor, or the start of the name.
struct Refusal {
    std::uint64_t flag;
    const char* namePrefix;
    const char* kind;
    const char* why;
};
constexpr const char* Converted = "a conversion to Y'CbCr would be checked, not the video";
constexpr const char* NotWhole = "its samples are not whole numbers of 8 to 16 bits";
constexpr Refusal Refusals[] = {
    {AV_PIX_FMT_FLAG_HWACCEL, nullptr, "in hardware frames", "they are not in memory"},
    {AV_PIX_FMT_FLAG_PAL, nullptr, "palette", "its pixels index a table of RGB colours"},
    {AV_PIX_FMT_FLAG_BAYER, nullptr, "Bayer raw", "it holds one colour per photosite, before demosaicing"},
    {AV_PIX_FMT_FLAG_RGB, nullptr, "RGB", Converted},
    {0, "xyz", "XYZ", Converted},
    {AV_PIX_FMT_FLAG_FLOAT, nullptr, "floating point", NotWhole},
    {AV_PIX_FMT_FLAG_BITSTREAM, nullptr, "bit-packed", NotWhole},
};

// InputError for a format of a kind the check cannot read.
void RefuseUnreadable(const FormatSeen& f) {
    for (const Refusal& r : Refusals) {
        const bool named = r.namePrefix && std::strncmp(f.d.name, r.namePrefix, std::strlen(r.namePrefix)) == 0;
        if ((f.d.flags & r.flag) != 0 || named) f.Refuse(r.kind, r.why);
    }
    // U Y Y V Y Y: its luma is not evenly spaced, which a descriptor's step cannot say.
    if (std::strcmp(f.d.name, "uyyvyy411") == 0) f.Refuse("packed 4:1:1", "its luma lies where its descriptor does not say");
}

// Alpha, the planes of colour (Y alone, or Y, Cb and Cr) and their one depth of 8 to 16 bits.
AvSampleLayout PlanesOf(const FormatSeen& f) {
    AvSampleLayout layout;
    layout.alpha = (f.d.flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const int colours = f.d.nb_components - (layout.alpha ? 1 : 0);
    if (colours != 1 && colours != 3) f.Refuse("not Y'CbCr", "it has " + std::to_string(colours) + " colour components");
    layout.planes = colours;
    layout.bits = f.d.comp[0].depth;
    for (int c = 1; c < colours; ++c) {
        if (f.d.comp[c].depth != layout.bits) f.Refuse("of mixed depths", "Y4M gives every plane one depth");
    }
    if (layout.bits < 8 || layout.bits > 16) {
        throw InputError(f.which + " has " + std::to_string(layout.bits) + "-bit samples (" + f.name +
                         "): the check reads 8 to 16 bits");
    }
    return layout;
}

// How far Cb and Cr are subsampled, in a layout Y4M has a name for.
void TakeChroma(const FormatSeen& f, AvSampleLayout& layout) {
    const int x = f.d.log2_chroma_w, y = f.d.log2_chroma_h;
    const bool known = (y == 0 && x <= 1) || (x == 1 && y == 1) || (x == 2 && y == 0 && layout.bits == 8);
    if (!known) {
        const char* subsampling = x == 0 && y == 1   ? "4:4:0"
                                  : x == 2 && y == 2 ? "4:1:0"
                                  : x == 2           ? "4:1:1 above 8 bits"
                                                     : "subsampled chroma";
        throw InputError(f.which + " has " + subsampling + " (" + f.name +
                         "), a layout Y4M and the check do not have (4:2:0, 4:2:2, 4:4:4, 4:1:1 at 8 bits, mono)");
    }
    layout.chromaShiftX = x;
    layout.chromaShiftY = y;
}

// Where component `c` lies in the frame, and the copy that reads its rows into samples of
// `bits` bits.
Component ComponentOf(const FormatSeen& f, int c, int bits) {
    const AVComponentDescriptor& from = f.d.comp[c];
    const bool bigEndian = (f.d.flags & AV_PIX_FMT_FLAG_BE) != 0;
    const int outBytes = bits > 8 ? 2 : 1;
    const int top = from.shift + from.depth;
    if (top > 32 || from.step < 1) f.Refuse("laid out in a way this reader does not know", "it cannot be read exactly");
    const int wordBytes = top <= 8 ? 1 : top <= 16 ? 2 : 4;
    Component to;
    to.plane = from.plane;
    to.step = from.step;
    // A big-endian format's byte-sized sample is the second byte of its word, as FFmpeg reads it.
    to.offset = from.offset + (wordBytes == 1 && bigEndian ? 1 : 0);
    to.shift = from.shift;
    to.mask = (1u << from.depth) - 1;
    to.outBytes = outBytes;
    const bool asY4m = wordBytes == outBytes && from.step == outBytes && from.shift == 0 && (!bigEndian || outBytes == 1);
    to.row = asY4m ? CopyRow : ChooseRow(wordBytes, bigEndian, outBytes);
    return to;
}

}  // namespace

AvSampleLayout AvSampleLayoutOf(int pixelFormat, int stream) {
    const std::string name = PixelFormatName(pixelFormat);
    const std::string which = "stream " + std::to_string(stream);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (d == nullptr) throw InputError(which + " decodes to " + name + ", which this FFmpeg does not describe");
    const FormatSeen f{*d, which, name};
    RefuseUnreadable(f);
    AvSampleLayout layout = PlanesOf(f);
    if (layout.planes == 3) TakeChroma(f, layout);
    layout.fullRange = std::strncmp(d->name, "yuvj", 4) == 0;
    for (int c = 0; c < layout.planes; ++c) layout.components[c] = ComponentOf(f, c, layout.bits);
    return layout;
}

void CopyAvFrame(const AvSampleLayout& layout, const AVFrame& frame, const Y4mFormat& format, Y4mFrame& out) {
    out.holder.reset();
    out.data.resize(format.FrameBytes());
    out.parameters.clear();
    for (int p = 0; p < format.planes; ++p) {
        const Component& c = layout.components[p];
        const int width = p == 0 ? format.width : format.ChromaWidth();
        const int height = p == 0 ? format.height : format.ChromaHeight();
        const std::size_t rowBytes = static_cast<std::size_t>(width) * format.BytesPerSample();
        std::uint8_t* to = out.Plane(format, p);
        const std::uint8_t* from = frame.data[c.plane];
        for (int row = 0; row < height; ++row, to += rowBytes) {
            c.row(c, from + static_cast<std::ptrdiff_t>(row) * frame.linesize[c.plane], width, to);
        }
    }
}

bool HoldAvFrame(const AvSampleLayout& layout, const AVFrame& frame, const Y4mFormat& format, Y4mFrame& out) {
    if (layout.alpha || format.planes != layout.planes) return false;
    for (int p = 0; p < format.planes; ++p) {
        if (layout.components[p].row != CopyRow) return false;
    }
    AVFrame* held = av_frame_clone(&frame);
    if (held == nullptr) return false;
    out.holder = std::shared_ptr<const void>(held, [](const void* f) {
        AVFrame* frame = static_cast<AVFrame*>(const_cast<void*>(f));
        av_frame_free(&frame);
    });
    out.data.clear();
    out.parameters.clear();
    for (int p = 0; p < format.planes; ++p) {
        const Component& c = layout.components[p];
        out.heldPlane[p] = held->data[c.plane] + c.offset;
        out.heldStride[p] = held->linesize[c.plane];
    }
    return true;
}

namespace {

std::string ColourSpaceName(const AvSampleLayout& layout, AVChromaLocation location) {
    const std::string depth = layout.bits > 8 ? std::to_string(layout.bits) : "";
    if (layout.planes == 1) return "mono" + depth;
    const int x = layout.chromaShiftX, y = layout.chromaShiftY;
    const char* base = x == 0 ? "444" : x == 2 ? "411" : y == 0 ? "422" : "420";
    if (layout.bits > 8) return std::string(base) + "p" + depth;
    // Where 4:2:0 chroma sits, named as ffmpeg's Y4M output names it; the check does not use it.
    if (y == 1) {
        return location == AVCHROMA_LOC_TOPLEFT ? "420paldv" : location == AVCHROMA_LOC_LEFT ? "420mpeg2" : "420jpeg";
    }
    return base;
}

char InterlacingOf(AVFieldOrder order) {
    switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: return 't';
    case AV_FIELD_BB:
    case AV_FIELD_BT: return 'b';
    default: return 'p';
    }
}

// When a decoded frame is shown, in its stream's time base; AV_NOPTS_VALUE when not known.
std::int64_t FrameTime(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

}  // namespace

// The notes of the packets the decoder has in hand, and what the libraries say of them.
// The libraries log from their own threads (a frame-threaded decoder decodes each packet in
// a thread of its own, with its own copy of the codec context), so all of it is behind one
// lock.
struct PacketNote {
    std::int64_t position = -1;  // in the file, when the container says
    std::int64_t pts = AV_NOPTS_VALUE;
    std::uint32_t damage = 0;
    std::vector<std::size_t> messages;  // kinds first seen with this packet
};

namespace {
// The source whose decoder is open, for the libraries' log (one at a time in a process).
std::atomic<AvFrameSource::State*> Logging{nullptr};
}  // namespace

struct AvFrameSource::State {
    explicit State(ByteSource& s) : source(s), seekable(s.CanReadAgain()) {}
    ~State() {
        StopWorker();
        if (Logging.load() == this) Logging.store(nullptr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);  // leaves `io`, which is ours
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Why a call of the libraries failed with `code`: what `source` threw, when it did, else
    // the libraries' words.
    std::string WhyFailed(int code) const { return sourceError.empty() ? ErrorText(code) : sourceError; }

    [[noreturn]] void Fail(std::int64_t number, const std::string& what, int code) const {
        throw InputError("frame " + std::to_string(number) + ": " + what + ": " + WhyFailed(code));
    }

    // One message of a kind, counted; `note` is the packet it came with, when known.
    void AddMessage(const void* key, const std::string& from, const std::string& text, bool damage, PacketNote* note) {
        std::lock_guard<std::mutex> hold(lock);
        std::size_t kind = 0;
        while (kind < messageKeys.size() && messageKeys[kind] != key) ++kind;
        if (kind == messageKeys.size()) {
            messageKeys.push_back(key);
            messages.push_back(FrameSource::Message{from, text, 0, -1, damage});
        }
        ++messages[kind].count;
        if (note) {
            if (damage) note->damage |= DamageDecoderError;
            note->messages.push_back(kind);
        }
    }

    // A frame the decoder could not make: `code` says why, in its words and ours.
    void FrameNotMade(int code) {
        ++lostPending;
        ++framesLost;
        std::string why = ErrorText(code);
        if (code == AVERROR(ENOMEM)) {
            why = "it would take more memory than there is (" + why + "), as a damaged size in the data can claim";
        } else if (code == AVERROR_INVALIDDATA) {
            why = "its data is damaged (" + why + ")";
        }
        AddMessage(reinterpret_cast<const void*>(static_cast<std::intptr_t>(code)), "the " + decoderName + " decoder",
                   "could not make a frame: " + why, true, nullptr);
    }

    // The next decoded frame into `frame`; false at the end of the stream. Damage is noted,
    // not thrown: a packet the decoder refuses, or a frame it cannot make, is a frame lost;
    // a read that fails ends the stream early (CutShort says so at the end).
    bool Decode(std::int64_t number) {
        int failures = 0;
        for (;;) {
            int result = avcodec_receive_frame(codec, frame);
            if (result >= 0) return true;
            if (result == AVERROR_EOF) return false;
            if (result != AVERROR(EAGAIN)) {
                FrameNotMade(result);
                if (++failures > 1000) Fail(number, "decoding", result);  // a decoder that only fails
                continue;
            }
            if (flushing) return false;  // nothing more will come
            result = av_read_frame(format, packet);
            if (result < 0) {
                if (result != AVERROR_EOF) readError = WhyFailed(result);
                flushing = true;
                avcodec_send_packet(codec, nullptr);  // the frames the decoder still holds
                continue;
            }
            if (packet->stream_index == stream) SendPacket();
            av_packet_unref(packet);
        }
    }

    void SendPacket() {
        PacketNote* note;
        {
            std::lock_guard<std::mutex> hold(lock);
            ++packetsRead;
            lastPacketCut = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
            // Enough for every packet a decoder can hold; older ones have left it.
            if (notes.size() >= 512) notes.pop_front();
            notes.push_back(PacketNote{packet->pos, packet->pts, parserDamage | (lastPacketCut ? DamagePacketCut : 0u), {}});
            note = &notes.back();
            parserDamage = 0;
        }
        // A frame-threaded decoder copies `opaque` into the context of the thread that takes
        // this packet: its messages then name the packet.
        codec->opaque = note;
        const int result = avcodec_send_packet(codec, packet);
        if (result < 0 && result != AVERROR(EAGAIN)) FrameNotMade(result);
    }

    // What is known of the decoded `frame`, and its packet's notes.
    FrameNotes NotesOf(std::int64_t number) {
        FrameNotes n;
        const std::int64_t ts = FrameTime(*frame);
        if (ts != AV_NOPTS_VALUE) {
            n.timed = true;
            n.time = ts - zero;
            n.timeBase = Rational{timeBase.num, timeBase.den};
            const std::int64_t end = ts + std::max<std::int64_t>(frame->pkt_duration, 0);
            if (!anyEnd || end > decodedEnd) decodedEnd = end;
            anyEnd = true;
        }
        const int flags = frame->decode_error_flags;
        if (flags & FF_DECODE_ERROR_INVALID_BITSTREAM) n.damage |= DamageBitstream;
        if (flags & FF_DECODE_ERROR_MISSING_REFERENCE) n.damage |= DamageMissingReference;
        if (flags & FF_DECODE_ERROR_CONCEALMENT_ACTIVE) n.damage |= DamageConcealed;
        if (flags & FF_DECODE_ERROR_DECODE_SLICES) n.damage |= DamageSlicesMissing;
        if (frame->flags & AV_FRAME_FLAG_CORRUPT) n.damage |= DamageCorrupt;
        std::lock_guard<std::mutex> hold(lock);
        for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
            const bool same = frame->pkt_pos >= 0 ? note->position == frame->pkt_pos : note->pts == ts && ts != AV_NOPTS_VALUE;
            if (!same) continue;
            n.damage |= note->damage;
            for (std::size_t kind : note->messages) {
                if (messages[kind].firstFrame < 0) messages[kind].firstFrame = number;
            }
            note->messages.clear();
            break;
        }
        n.lostBefore = lostPending;
        if (lostPending > 0) n.damage |= DamageFramesLost;
        lostPending = 0;
        return n;
    }

    // The decoded `frame` as frame `number` in `out` (its buffer reused): its rows held where
    // they lie or copied, and its notes; `frame` is let go.
    void MakeFrame(std::int64_t number, Y4mFrame& out) {
        if (!HoldAvFrame(layout, *frame, y4m, out)) CopyAvFrame(layout, *frame, y4m, out);
        out.notes = NotesOf(number);
        av_frame_unref(frame);
        ++decodedFrames;
    }

    // Why the stream ended before the file says it should, or "" when it did not.
    std::string CutShort() const {
        if (!readError.empty()) {
            return "reading the file failed after frame " + std::to_string(decodedFrames - 1) + ": " + readError;
        }
        if (lastPacketCut) return "the file is cut short: the data of its last frame ends early";
        if (!demuxerError.empty() && demuxerErrorAtPacket == packetsRead) {
            return "the file is cut short: " + demuxerError;
        }
        // Fewer packets than the frame count, unless the frames still reach the stated end:
        // an AVI counts the empty chunk of a frame its writer dropped.
        const double period = rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
        const double end = anyEnd ? static_cast<double>(decodedEnd) * av_q2d(timeBase) : 0;
        if (info.length == StatedLength::FrameCount && packetsRead < statedFrames &&
            !(statedEnd > 0 && anyEnd && statedEnd - end <= period + 0.001)) {
            return "the file is cut short: it holds " + std::to_string(packetsRead) + " of the " +
                   std::to_string(statedFrames) + " frames it states";
        }
        if (info.length == StatedLength::Duration && anyEnd && rate.den > 0) {
            if (statedEnd - end > period + 0.001) {
                char text[160];
                std::snprintf(text, sizeof text, "the file is cut short: it states that it ends at %.3f s, its frames end at %.3f s",
                              statedEnd, end);
                return text;
            }
        }
        if (transportPackets && source.Size() > 0 && source.Size() % 188 != 0 && source.Size() % 192 != 0 &&
            source.Size() % 204 != 0) {
            return "the file is cut short: its size, " + std::to_string(source.Size()) +
                   " bytes, is not a whole number of transport packets";
        }
        return "";
    }

    // ---- Opening the file, step by step (the constructor) ----

    void SetUpInput();
    void OpenContainer(const std::string& name);
    void TakeStream(int wanted);
    void OpenDecoder();
    void CountMessages();
    void TakeFirstFrame();
    void TakeTimes();
    void TakeTags();
    void TakeStatedLength();
    void TakeY4mFormat();
    void RefuseLargeFrames(const std::string& colourSpace) const;

    AVStream& Video() const { return *format->streams[stream]; }
    std::string Which() const { return "stream " + std::to_string(stream); }  // in messages

    // ---- The frames decoded ahead, while the caller checks the one before ----

    void StartWorker();
    void Work();
    void StopWorker() {
        if (!worker.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            stopping = true;
        }
        queueChanged.notify_all();
        worker.join();
    }

    ByteSource& source;
    const bool seekable;
    std::atomic<std::int64_t> position{0};  // where the next read starts (the caller reads it for progress)
    std::string sourceError;    // what `source` threw, for the message of the error it caused
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int threads = 0;  // the decoder's; 0: DecoderThreads()
    std::string decoderName, readerName;
    AvSampleLayout layout;
    int width = 0, height = 0, pixelFormat = -1;
    Y4mFormat y4m;
    SourceInfo info;
    std::string note;
    AVRational timeBase{0, 1}, rate{0, 0};
    std::int64_t zero = 0;          // the input's start, in timeBase
    std::int64_t statedFrames = 0;  // StatedLength::FrameCount
    double statedEnd = 0;           // when the file says it ends, in seconds (0: it does not say)
    bool transportPackets = false;  // MPEG-TS: its size is a whole number of packets

    // Read by the worker only (the first frame by the constructor, before it starts).
    std::int64_t decodedFrames = 0;
    bool flushing = false;
    std::string readError;
    std::int64_t lostPending = 0;
    std::atomic<std::int64_t> framesLost{0};
    std::int64_t decodedEnd = 0;
    bool anyEnd = false;

    // Behind `lock`: what the libraries' threads report.
    std::mutex lock;
    std::deque<PacketNote> notes;
    std::int64_t packetsRead = 0;   // of the stream, discarded ones too
    bool lastPacketCut = false;
    std::uint32_t parserDamage = 0;  // the parser's and the reader's errors, for the next packet
    std::string demuxerError;
    std::int64_t demuxerErrorAtPacket = -1;
    std::vector<const void*> messageKeys;
    std::vector<FrameSource::Message> messages;
    std::vector<FrameSource::Message> messagesSeen;  // the caller's copy

    // The frames decoded ahead: `ready` in order, then the end; buffers come back in `spare`.
    std::thread worker;
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Y4mFrame> ready;
    std::vector<Y4mFrame> spare;
    bool ended = false;             // no frame will follow those in `ready`
    std::exception_ptr failure;     // why, when the stream did not end cleanly
    bool stopping = false;

    // Read by the caller.
    std::int64_t framesRead = 0;
    std::uint64_t bytesRead = 0;
};

namespace {

constexpr std::size_t FramesAhead = 2;

// What the libraries said last while a file was being opened.
std::mutex OpeningLock;
std::string OpeningError;

std::string OpeningSaid() {
    std::lock_guard<std::mutex> hold(OpeningLock);
    std::string said;
    std::swap(said, OpeningError);
    return said.empty() ? said : " (the libraries say: " + said + ")";
}

const char* ClassName(void* context) {
    if (context == nullptr) return "";
    const AVClass* c = *static_cast<const AVClass* const*>(context);
    return c && c->class_name ? c->class_name : "";
}

// The libraries' messages become ours: counted by kind, each with the packet it came with.
// Only errors arrive (av_log_set_level); warnings such as "reducing to 12 slices" say
// nothing of the file.
void OnLibraryMessage(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR || format == nullptr) return;
    char text[512];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    AvFrameSource::State* s = Logging.load();
    if (s == nullptr) {
        // While the file is opened: the last error says why it cannot be, where it cannot.
        std::lock_guard<std::mutex> hold(OpeningLock);
        OpeningError = line;
        return;
    }
    const std::string name = ClassName(context);
    if (name == "AVCodecContext") {
        auto* codec = static_cast<AVCodecContext*>(context);
        if (codec->codec == nullptr) {
            // The container's parser, splitting the stream into packets: the next packet's.
            s->AddMessage(format, "the " + s->readerName + " reader's parser", line, true, nullptr);
            std::lock_guard<std::mutex> hold(s->lock);
            s->parserDamage |= DamageDecoderError;
            return;
        }
        s->AddMessage(format, "the " + s->decoderName + " decoder", line, true, static_cast<PacketNote*>(codec->opaque));
        return;
    }
    s->AddMessage(format, "the " + s->readerName + " reader", line, true, nullptr);
    // The reader's own context, its input's, or none (the Matroska reader logs some of its
    // repairs without one): the data being read.
    if (name == "AVFormatContext" || name == "AVIOContext" || name.empty()) {
        // Damage in the container's structure: the next packet is the first after it (the
        // reader may have skipped some); after the last packet, the file is cut short.
        std::lock_guard<std::mutex> hold(s->lock);
        s->demuxerError = "the " + s->readerName + " reader says: " + line;
        s->demuxerErrorAtPacket = s->packetsRead;
        s->parserDamage |= DamageReaderError;
    }
}

// What goes wrong comes back as an InputError or as a message of ours (OnLibraryMessage);
// the libraries' own lines would only break into the progress line, and through -q.
void QuietLibraries() {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(OnLibraryMessage);
    OpeningSaid();  // nothing of an earlier file
}

// The libraries read the input through these; nothing may be thrown across them.
int ReadInput(void* opaque, std::uint8_t* buffer, int size) {
    AvFrameSource::State& s = *static_cast<AvFrameSource::State*>(opaque);
    try {
        const std::size_t n = s.seekable ? s.source.ReadAt(buffer, static_cast<std::size_t>(size),
                                                           static_cast<std::uint64_t>(s.position.load()))
                                         : s.source.Read(buffer, static_cast<std::size_t>(size));
        if (n == 0) return AVERROR_EOF;
        s.position += static_cast<std::int64_t>(n);
        return static_cast<int>(n);
    } catch (const std::exception& error) {
        s.sourceError = error.what();
        return AVERROR(EIO);
    }
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
    AvFrameSource::State& s = *static_cast<AvFrameSource::State*>(opaque);
    const auto size = static_cast<std::int64_t>(s.source.Size());
    switch (whence & ~AVSEEK_FORCE) {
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

// The decoder's threads: one for each CPU this process may run on, as many as FFmpeg takes
// on its own (thread_count 0) at most. FFmpeg's own choice is one more than the CPUs, a frame
// kept in flight while its caller does its part between frames; here that part runs on
// threads of our own (the worker decoding, and the check of the frame before), so the extra
// decoding thread only takes turns with them, and decoding waits on that: on two CPUs it
// made the check of a file 2 to 10 % slower than FFmpeg's decode of it alone, where one
// thread a CPU makes it as fast.
constexpr int MostDecoderThreads = 16;  // FFmpeg's own limit when it chooses
int DecoderThreads() { return std::clamp(av_cpu_count(), 1, MostDecoderThreads); }

// The first video stream that is not a still picture attached to the file, or the one asked for.
int ChooseStream(const AVFormatContext& format, int wanted) {
    const int count = static_cast<int>(format.nb_streams);
    if (wanted >= 0) {
        if (wanted >= count) {
            throw InputError("--stream " + std::to_string(wanted) + ": the file has " + std::to_string(count) +
                             (count == 1 ? " stream, 0" : " streams, 0 to " + std::to_string(count - 1)));
        }
        const AVCodecParameters& p = *format.streams[wanted]->codecpar;
        if (p.codec_type != AVMEDIA_TYPE_VIDEO) {
            const char* type = av_get_media_type_string(p.codec_type);
            throw InputError("--stream " + std::to_string(wanted) + " is " + (type ? type : "of no known kind") + " (" +
                             avcodec_get_name(p.codec_id) + "), not video");
        }
        return wanted;
    }
    for (int i = 0; i < count; ++i) {
        const AVStream& s = *format.streams[i];
        if (s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) return i;
    }
    throw InputError("the file has no video stream");
}

// The stream's frame rate, reduced; {0, 0} when it states none.
AVRational FrameRateOf(const AVStream& stream) {
    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 0};
    if (rate.den > 0) av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT_MAX);
    return rate;
}

}  // namespace

void AvFrameSource::State::StartWorker() {
    const NoSignalsForNewThreads quiet;
    worker = std::thread([this] { Work(); });
}

// Decodes and copies the frames after the first, up to FramesAhead ahead of the caller.
void AvFrameSource::State::Work() {
    try {
        for (;;) {
            Y4mFrame out;
            {
                std::unique_lock<std::mutex> hold(queueLock);
                queueChanged.wait(hold, [&] { return stopping || ready.size() < FramesAhead; });
                if (stopping) return;
                if (!spare.empty()) {
                    out = std::move(spare.back());
                    spare.pop_back();
                }
            }
            const std::int64_t number = decodedFrames;
            if (!Decode(number)) {
                const std::string cut = CutShort();
                std::lock_guard<std::mutex> hold(queueLock);
                if (!cut.empty()) failure = std::make_exception_ptr(InputError(cut));
                ended = true;
                queueChanged.notify_all();
                return;
            }
            if (frame->width != width || frame->height != height || frame->format != pixelFormat) {
                throw InputError("frame " + std::to_string(number) + ": the picture changes from " +
                                 std::to_string(width) + "x" + std::to_string(height) + " " +
                                 PixelFormatName(pixelFormat) + " to " + std::to_string(frame->width) + "x" +
                                 std::to_string(frame->height) + " " + PixelFormatName(frame->format) +
                                 "; the check needs one size and format throughout");
            }
            MakeFrame(number, out);
            std::lock_guard<std::mutex> hold(queueLock);
            ready.push_back(std::move(out));
            queueChanged.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(queueLock);
        failure = std::current_exception();
        ended = true;
        queueChanged.notify_all();
    }
}

// The libraries' contexts, reading the input through ReadInput and SeekInput.
void AvFrameSource::State::SetUpInput() {
    constexpr int BufferBytes = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(BufferBytes));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    format = avformat_alloc_context();
    if (buffer) {
        io = avio_alloc_context(buffer, BufferBytes, 0, this, ReadInput, nullptr, seekable ? SeekInput : nullptr);
        if (!io) av_free(buffer);
    }
    if (!io || !packet || !frame || !format) throw std::bad_alloc();
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// The container and its streams, as far as the libraries make them out by reading on.
void AvFrameSource::State::OpenContainer(const std::string& name) {
    int result = avformat_open_input(&format, name.c_str(), nullptr, nullptr);  // frees the context on failure
    if (result < 0) {
        throw InputError("neither a YUV4MPEG2 stream nor a video file FFmpeg can read: " + WhyFailed(result) +
                         OpeningSaid());
    }
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        throw InputError(std::string("cannot read the streams of this file, taken for ") + format->iformat->long_name +
                         ": " + WhyFailed(result) + OpeningSaid());
    }
}

// The stream to decode (ChooseStream); the reader skips the others.
void AvFrameSource::State::TakeStream(int wanted) {
    stream = ChooseStream(*format, wanted);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
}

// The stream's decoder, open, with `threads` (else DecoderThreads()) threads of frames and slices.
void AvFrameSource::State::OpenDecoder() {
    const AVStream& video = Video();
    const AVCodecID id = video.codecpar->codec_id;
    if (id == AV_CODEC_ID_NONE) throw InputError(Which() + " is video of no codec the file names (its header may be damaged)");
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder) throw InputError(Which() + " is " + avcodec_get_name(id) + ", which this FFmpeg cannot decode");
    decoderName = decoder->name;
    readerName = format->iformat->name;
    codec = avcodec_alloc_context3(decoder);
    if (!codec) throw std::bad_alloc();
    int result = avcodec_parameters_to_context(codec, video.codecpar);
    if (result < 0) throw InputError(Which() + ": " + ErrorText(result));
    codec->pkt_timebase = video.time_base;
    codec->thread_count = threads > 0 ? std::min(threads, MostDecoderThreads) : DecoderThreads();
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    {
        const NoSignalsForNewThreads quiet;  // the decoder starts its threads here
        result = avcodec_open2(codec, decoder, nullptr);
    }
    if (result < 0) throw InputError(Which() + ": cannot open the " + decoderName + " decoder: " + ErrorText(result));
}

// From here on, what the libraries say is counted; the probing before decoded some frames
// on its own, and what it said of them is left out.
void AvFrameSource::State::CountMessages() {
    OpeningSaid();
    Logging.store(this);
}

// The first frame, decoded, gives the size and format that every frame must keep.
void AvFrameSource::State::TakeFirstFrame() {
    if (!Decode(0)) throw InputError(Which() + " (" + decoderName + ") has no frames");
    width = frame->width;
    height = frame->height;
    pixelFormat = frame->format;
    layout = AvSampleLayoutOf(pixelFormat, stream);
    if (layout.alpha) {
        note = Which() + " has alpha (" + PixelFormatName(pixelFormat) + "); the check reads Y, Cb and Cr and ignores it";
    }
    if (width < 1 || height < 1 || width > MaxDimension || height > MaxDimension) {
        throw InputError(Which() + ": a " + std::to_string(width) + "x" + std::to_string(height) +
                         " picture; the check takes 1 to " + std::to_string(MaxDimension) + " pixels on a side");
    }
}

// When frames are shown, from the input's start: the container's start, else the stream's,
// else the first frame's time.
void AvFrameSource::State::TakeTimes() {
    const AVStream& video = Video();
    timeBase = video.time_base;
    rate = FrameRateOf(video);
    const std::int64_t firstTime = FrameTime(*frame);
    if (format->start_time != AV_NOPTS_VALUE) {
        zero = av_rescale_q(format->start_time, AV_TIME_BASE_Q, timeBase);
    } else if (video.start_time != AV_NOPTS_VALUE) {
        zero = video.start_time;
    } else if (firstTime != AV_NOPTS_VALUE) {
        zero = firstTime;
    }
}

// What the file says of the video: its container, codec and stream; its range and matrix,
// as the stream says, else its first frame; its timecode, the stream's, else the file's.
void AvFrameSource::State::TakeTags() {
    const AVStream& video = Video();
    const AVCodecParameters& p = *video.codecpar;
    const AVColorRange range = p.color_range != AVCOL_RANGE_UNSPECIFIED ? p.color_range : frame->color_range;
    const AVColorSpace matrix = p.color_space != AVCOL_SPC_UNSPECIFIED ? p.color_space : frame->colorspace;
    info.container = format->iformat->name;
    info.codec = decoderName;
    info.streamIndex = stream;
    info.timestamps = true;
    info.rangeTag = layout.fullRange || range == AVCOL_RANGE_JPEG ? RangeTag::Full
                    : range == AVCOL_RANGE_MPEG                  ? RangeTag::Limited
                                                                 : RangeTag::Unknown;
    if (matrix != AVCOL_SPC_UNSPECIFIED) {
        const char* matrixName = av_color_space_name(matrix);
        if (matrixName) info.matrixTag = matrixName;
    }
    const AVDictionaryEntry* timecode = av_dict_get(video.metadata, "timecode", nullptr, 0);
    if (!timecode) timecode = av_dict_get(format->metadata, "timecode", nullptr, 0);
    if (timecode) info.startTimecode = timecode->value;
}

// How long the file says it is. A frame count is exact (MP4, MOV, AVI). A duration read
// from the file (Matroska, MXF) is compared by time at the end, so that a variable rate
// or a late start cannot make it wrong; the frames it makes at the nominal rate are only
// for progress. A length measured from the last time stamp (MPEG-TS, NUT) or guessed
// from the bit rate (a file still being written) would follow any cut: no length.
void AvFrameSource::State::TakeStatedLength() {
    const AVStream& video = Video();
    const bool fromStream = format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    const double start = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0;
    const bool streamDuration = video.duration != AV_NOPTS_VALUE && video.duration > 0;
    const std::int64_t streamStart = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
    const double streamEnd = static_cast<double>(streamStart + video.duration) * av_q2d(video.time_base);
    if (video.nb_frames > 0) {
        info.length = StatedLength::FrameCount;
        statedFrames = video.nb_frames;
        info.frameCount = video.nb_frames;
        if (streamDuration) statedEnd = streamEnd;
    } else if (fromStream && streamDuration) {
        info.length = StatedLength::Duration;
        statedEnd = streamEnd;
    } else if (fromStream && format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        info.length = StatedLength::Duration;
        // The container's duration runs to its end on its own time line (Matroska's
        // segment), which starts at 0: an end time.
        statedEnd = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    if (info.length == StatedLength::Duration) info.statedSeconds = statedEnd - start;
    if (info.frameCount < 0 && rate.den > 0) {
        double seconds = info.length == StatedLength::Duration ? statedEnd - start : -1;
        if (seconds < 0 && format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            seconds = static_cast<double>(format->duration) / AV_TIME_BASE - std::max(0.0, start);
        }
        if (seconds > 0) info.frameCount = std::llround(seconds * av_q2d(rate));
    }
    transportPackets = info.container == "mpegts";
}

// The Y4M header line that says all this, read back as any Y4M header is.
void AvFrameSource::State::TakeY4mFormat() {
    AVStream& video = Video();
    const AVCodecParameters& p = *video.codecpar;
    AVRational aspect = av_guess_sample_aspect_ratio(format, &video, frame);
    if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT_MAX);
    // Where chroma sits, as the stream says, else its first frame.
    const AVChromaLocation location = p.chroma_location != AVCHROMA_LOC_UNSPECIFIED ? p.chroma_location : frame->chroma_location;
    const std::string colourSpace = ColourSpaceName(layout, location);
    std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height);
    if (rate.den > 0) header += " F" + std::to_string(rate.num) + ":" + std::to_string(rate.den);
    header += std::string(" I") + InterlacingOf(p.field_order) + " A" + std::to_string(aspect.num) + ":" +
              std::to_string(aspect.den) + " C" + colourSpace;
    if (info.rangeTag != RangeTag::Unknown) {
        header += info.rangeTag == RangeTag::Full ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
    }
    RefuseLargeFrames(colourSpace);
    y4m = ParseY4mHeader(header);
}

// InputError when a frame of this size and layout would take more than MaxFrameBytes.
void AvFrameSource::State::RefuseLargeFrames(const std::string& colourSpace) const {
    Y4mFormat probe;
    probe.width = width;
    probe.height = height;
    probe.planes = layout.planes;
    probe.chromaShiftX = layout.chromaShiftX;
    probe.chromaShiftY = layout.chromaShiftY;
    probe.bitDepth = layout.bits;
    if (static_cast<std::int64_t>(probe.FrameBytes()) > MaxFrameBytes) {
        throw InputError(Which() + ": a " + std::to_string(width) + "x" + std::to_string(height) + " " + colourSpace +
                         " frame takes " + std::to_string(probe.FrameBytes()) + " bytes, more than the limit of " +
                         std::to_string(MaxFrameBytes));
    }
}

AvFrameSource::AvFrameSource(ByteSource& source, const std::string& name, int wanted, int threads)
    : state_(std::make_unique<State>(source)) {
    State& s = *state_;
    s.threads = threads;
    QuietLibraries();
    s.SetUpInput();
    s.OpenContainer(name);
    s.TakeStream(wanted);
    s.OpenDecoder();
    s.CountMessages();
    s.TakeFirstFrame();
    s.TakeTimes();
    s.TakeTags();
    s.TakeStatedLength();
    s.TakeY4mFormat();
    // The first frame goes out first; the rest are decoded ahead by the worker.
    Y4mFrame first;
    s.MakeFrame(0, first);
    s.ready.push_back(std::move(first));
    s.StartWorker();
}

AvFrameSource::~AvFrameSource() = default;

const Y4mFormat& AvFrameSource::Format() const { return state_->y4m; }
const SourceInfo& AvFrameSource::Info() const { return state_->info; }
std::int64_t AvFrameSource::FramesRead() const { return state_->framesRead; }
const std::string& AvFrameSource::Note() const { return state_->note; }

const std::vector<FrameSource::Message>& AvFrameSource::Messages() const {
    State& s = *state_;
    std::lock_guard<std::mutex> hold(s.lock);
    s.messagesSeen = s.messages;
    // In the order of the frames they first came with, those of no frame last: the
    // decoder's threads report in an order of their own, which may change from run to run.
    std::stable_sort(s.messagesSeen.begin(), s.messagesSeen.end(), [](const Message& a, const Message& b) {
        const auto frame = [](const Message& m) { return m.firstFrame < 0 ? INT64_MAX : m.firstFrame; };
        if (frame(a) != frame(b)) return frame(a) < frame(b);
        return a.from != b.from ? a.from < b.from : a.text < b.text;
    });
    return s.messagesSeen;
}

std::uint64_t AvFrameSource::Position() const { return state_->bytesRead; }
std::int64_t AvFrameSource::FramesLost() const { return state_->framesLost.load(); }

std::uint64_t AvFrameSource::Size() const { return state_->source.Size(); }

bool AvFrameSource::ReadFrame(Y4mFrame& out) {
    State& s = *state_;
    std::unique_lock<std::mutex> hold(s.queueLock);
    s.queueChanged.wait(hold, [&] { return !s.ready.empty() || s.ended; });
    if (s.ready.empty()) {
        if (s.failure) std::rethrow_exception(s.failure);
        return false;
    }
    // The caller's buffer goes back to be filled again.
    Y4mFrame next = std::move(s.ready.front());
    s.ready.pop_front();
    if (!out.data.empty()) s.spare.push_back(std::move(out));
    out = std::move(next);
    ++s.framesRead;
    s.bytesRead = static_cast<std::uint64_t>(std::max<std::int64_t>(s.position, 0));
    s.queueChanged.notify_all();
    return true;
}
