// libFuzzer target: any bytes through the Y4M reader and the conversion to host pixels.
// Bad input may only end in an InputError: never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/tambril_check/check/host_format.h"
#include "tools/tambril_check/input/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    try {
        Y4mReader reader(source);
        const Y4mFormat& format = reader.Format();
        // Keep each run small: a header may promise a frame of up to 1 GiB, which is refused
        // only when the bytes do not come. Large frames are read, not converted.
        const bool convert = format.FrameBytes() <= (1u << 22);
        HostRowConverter converter(format);
        std::vector<YCbCrPixel> row(convert ? format.width : 0);
        Y4mFrame frame;
        for (int frames = 0; frames < 64 && reader.ReadFrame(frame); ++frames) {
            if (!convert) continue;
            for (int y = 0; y < format.height; ++y) converter.ConvertRow(frame, y, row.data());
        }
    } catch (const InputError&) {
    }
    return 0;
}
