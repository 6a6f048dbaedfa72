// The entry of the decoder module (av_module.cpp), as the program finds it with dlsym.
#pragma once

#include <string>

#include "tools/tambril_check/input/frame_source.h"

// The module's file name, beside the program.
constexpr const char* DecoderModuleName = "tambril_check_decoder.so";
constexpr const char* DecoderEntryName = "TambrilOpenDecoder";

// Opens `source` as AvFrameSource(source, name, stream) does, or returns null with the
// reason in `error` (no exception crosses). `note`: what the user should hear once.
using OpenDecoderFunction = FrameSource* (*)(ByteSource& source, const std::string& name, int stream, std::string& note,
                                             std::string& error) noexcept;
