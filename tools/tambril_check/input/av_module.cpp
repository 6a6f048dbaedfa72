// The decoder as a module that tambril-check loads only when a file needs it. FFmpeg's
// libraries bring about 130 shared libraries with them, and loading them takes tens of
// milliseconds: linked into the program, every run would pay that, a Y4M file's too. The
// module takes the program's own code (the Y4M layout, InputError) from the program, which
// exports it.
#include <exception>
#include <string>

#include "tools/tambril_check/input/av_module.h"
#include "tools/tambril_check/input/av_input.h"

extern "C" __attribute__((visibility("default"))) FrameSource* TambrilOpenDecoder(ByteSource& source,
                                                                                  const std::string& name, int stream,
                                                                                  std::string& note,
                                                                                  std::string& error) noexcept {
    try {
        auto* decoded = new AvFrameSource(source, name, stream);
        note = decoded->Note();
        return decoded;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "the decoder failed";
    }
    return nullptr;
}
