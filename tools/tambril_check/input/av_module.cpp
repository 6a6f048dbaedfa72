// The decoder as a module that tambril-check loads only when a file needs it. FFmpeg's
// libraries bring about 130 shared libraries with them, and loading them takes tens of
// milliseconds: linked into the program, every run would pay that, a Y4M file's too. On
// Linux the module takes the program's own code (the Y4M layout, InputError) from the
// program, which exports it; a Windows DLL cannot, and has its own copy.
//
// This is the module's side of the boundary (av_module.h): the program's input read
// through its no-throw calls, and an AvFrameSource behind calls that catch everything.
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "tools/tambril_check/input/av_input.h"
#include "tools/tambril_check/input/av_module.h"

#ifdef _WIN32
#define TAMBRIL_DECODER_ENTRY extern "C" __declspec(dllexport)
#else
#define TAMBRIL_DECODER_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The program's input as the decoder reads it: a read that failed there throws here what
// it said, as the program's own source would have.
class ProgramInput : public ByteSource {
public:
    explicit ProgramInput(const DecoderInput& input) : input_(input) {}

    std::size_t Read(void* buffer, std::size_t size) override {
        std::size_t got = 0;
        std::string error;
        if (!input_.read(input_.context, buffer, size, got, error)) throw InputError(error);
        return got;
    }
    bool CanReadAgain() const override { return input_.canReadAgain; }
    std::size_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) override {
        std::size_t got = 0;
        std::string error;
        if (!input_.readAt(input_.context, buffer, size, offset, got, error)) throw InputError(error);
        return got;
    }
    std::uint64_t Size() const override { return input_.size(input_.context); }

private:
    DecoderInput input_;
};

}  // namespace

struct DecodedStream {
    DecodedStream(const DecoderInput& input, const std::string& name, int stream, int threads)
        : input(input), decoded(this->input, name, stream, threads) {}
    ProgramInput input;
    AvFrameSource decoded;
};

namespace {

// The exception in flight as a status and its text, for the program to throw again.
DecoderStatus Failure(std::string& error) noexcept {
    try {
        throw;
    } catch (const InputError& e) {
        error = e.what();
        return DecoderStatus::InputFailed;
    } catch (const std::bad_alloc& e) {
        error = e.what();
        return DecoderStatus::OutOfMemory;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "the decoder failed";
    }
    return DecoderStatus::Failed;
}

void Close(DecodedStream* stream) noexcept { delete stream; }

DecoderStatus ReadFrame(DecodedStream* stream, Y4mFrame& frame, std::string& error) noexcept {
    try {
        return stream->decoded.ReadFrame(frame) ? DecoderStatus::Ok : DecoderStatus::End;
    } catch (...) {
        return Failure(error);
    }
}

DecoderStatus Messages(const DecodedStream* stream, std::vector<FrameSource::Message>& messages,
                       std::string& error) noexcept {
    try {
        messages = stream->decoded.Messages();
        return DecoderStatus::Ok;
    } catch (...) {
        return Failure(error);
    }
}

std::int64_t FramesRead(const DecodedStream* stream) noexcept { return stream->decoded.FramesRead(); }
std::int64_t FramesLost(const DecodedStream* stream) noexcept { return stream->decoded.FramesLost(); }
std::uint64_t Position(const DecodedStream* stream) noexcept { return stream->decoded.Position(); }
std::uint64_t Size(const DecodedStream* stream) noexcept { return stream->decoded.Size(); }

const DecodedStreamCalls Calls = {Close, ReadFrame, Messages, FramesRead, FramesLost, Position, Size};

}  // namespace

TAMBRIL_DECODER_ENTRY void TambrilOpenDecoder3(const DecoderInput& input, const std::string& name, int stream,
                                               int threads, DecoderOpening& opening) noexcept {
    try {
        auto opened = std::make_unique<DecodedStream>(input, name, stream, threads);
        opening.note = opened->decoded.Note();
        opening.calls = &Calls;
        opening.format = &opened->decoded.Format();
        opening.info = &opened->decoded.Info();
        opening.stream = opened.release();  // the program closes it (Close)
        opening.status = DecoderStatus::Ok;
    } catch (...) {
        opening.status = Failure(opening.error);
    }
}

// The entry as the boundary names its type: a change of either stops the build here.
[[maybe_unused]] static constexpr OpenDecoderFunction CheckedEntry = TambrilOpenDecoder3;
