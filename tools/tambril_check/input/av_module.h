// The boundary between tambril-check and its decoder module (av_module.cpp), which the
// program loads only for a file that is not Y4M. No exception crosses it, either way: on
// Windows the program and the module each carry their own C++ runtime and unwinder, and an
// exception thrown in one and caught in the other ends the process. So every call across
// returns a status, with the error's text when it failed, and each side turns the other's
// failure back into the exception it stood for. Memory may cross (both sides allocate from
// the same C runtime), and so may frames held with the module's deleters: the program keeps
// the module loaded to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tambril_check/input/frame_source.h"

// The module's file name, beside the program.
#ifdef _WIN32
constexpr const char* DecoderModuleName = "tambril_check_decoder.dll";
#else
constexpr const char* DecoderModuleName = "tambril_check_decoder.so";
#endif
// The entry's name; it changes whenever the boundary does, so that a module of another
// build is refused as one that cannot be loaded rather than called wrongly.
constexpr const char* DecoderEntryName = "TambrilOpenDecoder3";

// How a call across went; the failures are the exceptions the other side had.
enum class DecoderStatus : int {
    Ok,
    End,          // ReadFrame: the clean end
    InputFailed,  // InputError
    OutOfMemory,  // std::bad_alloc
    Failed,       // any other error, its text as the user should read it
};

// The program's input as the module reads it, through calls that never throw: a read that
// fails returns false with what it would have thrown in `error`.
struct DecoderInput {
    void* context = nullptr;
    bool canReadAgain = false;
    bool (*read)(void* context, void* buffer, std::size_t size, std::size_t& got, std::string& error) noexcept = nullptr;
    bool (*readAt)(void* context, void* buffer, std::size_t size, std::uint64_t offset, std::size_t& got,
                   std::string& error) noexcept = nullptr;
    std::uint64_t (*size)(const void* context) noexcept = nullptr;
};

// A decoded stream, open in the module; the program sees only its calls.
struct DecodedStream;
struct DecodedStreamCalls {
    void (*close)(DecodedStream* stream) noexcept;
    // Ok with the next frame in `frame`, End at the clean end, or a failure.
    DecoderStatus (*readFrame)(DecodedStream* stream, Y4mFrame& frame, std::string& error) noexcept;
    DecoderStatus (*messages)(const DecodedStream* stream, std::vector<FrameSource::Message>& messages,
                              std::string& error) noexcept;
    std::int64_t (*framesRead)(const DecodedStream* stream) noexcept;
    std::int64_t (*framesLost)(const DecodedStream* stream) noexcept;
    std::uint64_t (*position)(const DecodedStream* stream) noexcept;
    std::uint64_t (*size)(const DecodedStream* stream) noexcept;
};

// What opening gives: the stream with its calls, its format and what it is (the stream's
// own, valid until it is closed) and what the user should hear once; or, when `stream` is
// null, the failure.
struct DecoderOpening {
    DecodedStream* stream = nullptr;
    const DecodedStreamCalls* calls = nullptr;
    const Y4mFormat* format = nullptr;
    const SourceInfo* info = nullptr;
    std::string note;
    DecoderStatus status = DecoderStatus::Failed;
    std::string error;
};

// The module's entry: opens `input` as AvFrameSource(input, name, stream, threads) does.
using OpenDecoderFunction = void (*)(const DecoderInput& input, const std::string& name, int stream, int threads,
                                     DecoderOpening& opening) noexcept;

// The program's side: `source` read through the module's entry `open`, as a frame source
// that throws on this side what the module's failed. Throws InputError when it cannot be
// opened; `note`: what the user should hear once. `source` outlives the frame source.
std::unique_ptr<FrameSource> OpenThroughDecoderModule(OpenDecoderFunction open, ByteSource& source,
                                                      const std::string& name, int stream, int threads,
                                                      std::string& note);
