// The program's side of the decoder module's boundary (av_module.h).
#include <exception>
#include <new>
#include <stdexcept>

#include "tools/tambril_check/input/av_module.h"

namespace {

// A read of the program's input: false, with what it threw in `error`, when it failed.
template <class Read>
bool ReadWithoutThrowing(Read read, std::size_t& got, std::string& error) noexcept {
    try {
        // `got` is set only when the read succeeds; after a failure it keeps what the module put
        // there, 0 in ProgramInput.
        got = read();
        return true;
    } catch (const std::exception& e) {
        // Only the text crosses, not the type: ProgramInput throws every failed read as an
        // InputError holding these words.
        error = e.what();
    } catch (...) {
        error = "the input could not be read";
    }
    return false;
}

// The program's input, read by the module through calls that never throw.
bool ReadSource(void* context, void* buffer, std::size_t size, std::size_t& got, std::string& error) noexcept {
    // `context` is the ByteSource pointer that OpenThroughDecoderModule stored, so the cast back
    // must name that same type.
    return ReadWithoutThrowing([&] { return static_cast<ByteSource*>(context)->Read(buffer, size); }, got, error);
}

bool ReadSourceAt(void* context, void* buffer, std::size_t size, std::uint64_t offset, std::size_t& got,
                  std::string& error) noexcept {
    // A source without reads by offset throws from ReadAt, which reaches the module as false like
    // any other failure.
    return ReadWithoutThrowing([&] { return static_cast<ByteSource*>(context)->ReadAt(buffer, size, offset); }, got,
                               error);
}

std::uint64_t SourceSize(const void* context) noexcept {
    try {
        return static_cast<const ByteSource*>(context)->Size();
    } catch (...) {
        return 0;  // unknown
    }
}

// A failure of the module's, thrown as what it was there.
[[noreturn]] void Throw(DecoderStatus status, const std::string& error) {
    // Callers take out the statuses that are no failure first: the default throws for every value
    // without a case, Ok and End included.
    switch (status) {
    case DecoderStatus::InputFailed: throw InputError(error);
    case DecoderStatus::OutOfMemory: throw std::bad_alloc();
    default: throw std::runtime_error(error.empty() ? "the decoder failed" : error);
    }
}

// Owns the module's stream and closes it once, which is why it cannot be copied. The format and
// info it refers to belong to that stream, so references from Format() and Info() end with this
// object.
class ModuleFrameSource : public FrameSource {
public:
    ModuleFrameSource(DecodedStream* stream, const DecodedStreamCalls& calls, const Y4mFormat& format,
                      const SourceInfo& info)
        : stream_(stream), calls_(calls), format_(format), info_(info) {}
    ~ModuleFrameSource() override { calls_.close(stream_); }
    ModuleFrameSource(const ModuleFrameSource&) = delete;
    ModuleFrameSource& operator=(const ModuleFrameSource&) = delete;

    const Y4mFormat& Format() const override { return format_; }
    const SourceInfo& Info() const override { return info_; }
    bool ReadFrame(Y4mFrame& frame) override {
        std::string error;
        const DecoderStatus status = calls_.readFrame(stream_, frame, error);
        if (status == DecoderStatus::Ok) return true;
        if (status == DecoderStatus::End) return false;
        Throw(status, error);
    }
    std::int64_t FramesRead() const override { return calls_.framesRead(stream_); }
    std::uint64_t Position() const override { return calls_.position(stream_); }
    std::uint64_t Size() const override { return calls_.size(stream_); }
    const std::vector<Message>& Messages() const override {
        std::string error;
        // The module replaces the whole list at each call, so a reference returned earlier shows
        // the new entries, and iterators into it do not survive.
        const DecoderStatus status = calls_.messages(stream_, messages_, error);
        if (status != DecoderStatus::Ok) Throw(status, error);
        return messages_;
    }
    std::int64_t FramesLost() const override { return calls_.framesLost(stream_); }

private:
    DecodedStream* stream_;
    const DecodedStreamCalls& calls_;
    const Y4mFormat& format_;
    const SourceInfo& info_;
    mutable std::vector<Message> messages_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenThroughDecoderModule(OpenDecoderFunction open, ByteSource& source,
                                                      const std::string& name, int stream, int threads,
                                                      std::string& note) {
    // This struct may end with the function because ProgramInput keeps a copy of it; the source
    // that `context` points to must stay alive.
    DecoderInput input;
    input.context = &source;
    input.canReadAgain = source.CanReadAgain();
    input.read = ReadSource;
    input.readAt = ReadSourceAt;
    input.size = SourceSize;
    DecoderOpening opening;
    open(input, name, stream, threads, opening);
    // Whatever kept it from opening is a fault of the input, as the module words it.
    if (opening.stream == nullptr) throw InputError(opening.error);
    std::unique_ptr<FrameSource> decoded;
    try {
        // The stream has no owner until this succeeds. If the allocation fails, no destructor will
        // close it, so the handler does.
        decoded = std::make_unique<ModuleFrameSource>(opening.stream, *opening.calls, *opening.format, *opening.info);
    } catch (...) {
        opening.calls->close(opening.stream);
        throw;
    }
    // Moved only once the source exists: a failed opening leaves the caller's `note` as it was.
    note = std::move(opening.note);
    return decoded;
}
