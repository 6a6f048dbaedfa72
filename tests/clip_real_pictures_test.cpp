// TAMBRIL — colour-range diagnostic filter.
// Every row path this CPU runs, and the dispatched callback, on the benchmark's real
// pictures (bench/real_pictures.h: graded photographs and camera footage, at both frame
// sizes and both tolerances), pixel for pixel against the reference row. Made-up test
// frames are orderly; a real picture mixes every kind of block without a pattern.
//
//   clip_real_pictures_test DIR     (DIR: what scripts/real_pictures.sh makes)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/real_pictures.h"
#include "clip/clip_test.h"

namespace {

long Differences(const std::vector<YCbCrPixel>& got, const std::vector<YCbCrPixel>& expected) {
    long differ = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        differ += got[k].Y != expected[k].Y || got[k].Cb != expected[k].Cb || got[k].Cr != expected[k].Cr;
    }
    return differ;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const ClipPathList paths = AllClipPaths();
    long failed = 0, checked = 0;
    for (const FrameSize& size : FrameSizes) {
        for (const RealClass& real : RealClasses) {
            double gain = 0;
            std::string error;
            const std::vector<YCbCrPixel> source = LoadRealClass(argv[1], real, size, gain, error);
            if (source.empty()) {
                std::printf("FAIL %s\n", error.c_str());
                return 1;
            }
            const std::string name = std::string(size.name) + "/" + real.name;
            std::vector<YCbCrPixel> expected = source;
            ClipFrame(FrameInfo{0, expected.data(), 0, size.width, size.height, size.width}, real.settings,
                      ClipRowReference);
            long kept = 0;
            for (const YCbCrPixel& p : expected) kept += p.Y != 0 || p.Cb != 0 || p.Cr != 0;
            // Each path by name, then the callback as the host calls it.
            for (int i = 0; i <= paths.count; ++i) {
                std::vector<YCbCrPixel> got = source;
                FrameInfo info{0, got.data(), 0, size.width, size.height, size.width};
                const char* pass = i < paths.count ? paths.paths[i].name : "ProcessFrame";
                if (i == paths.count) {
                    HostSettings host(real.settings);
                    FilterInstance instance = host.Instance();
                    ProcessFrame(&instance, &info);
                } else if (paths.paths[i].available()) {
                    ClipFrame(info, real.settings, paths.paths[i].row);
                } else {
                    continue;
                }
                ++checked;
                if (const long differ = Differences(got, expected)) {
                    ++failed;
                    std::printf("FAIL %s, %s: %ld pixels differ from the reference\n", name.c_str(), pass, differ);
                }
            }
            std::printf("%s: %.2f%% out of range at tolerance %d\n", name.c_str(),
                        100.0 * static_cast<double>(kept) / static_cast<double>(source.size()),
                        static_cast<int>(real.settings.Tolerance));
        }
    }
    std::printf("%ld frames and passes checked, %ld failed\n", checked, failed);
    return failed == 0 && checked > 0 ? 0 : 1;
}
