// What AvFrameSource makes of a file, for check_decoded.py: its format, what it says of the
// input, and the frames it reads, as one JSON object on standard output.
// Usage: av_source_probe FILE [STREAM]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/tambril_check/input/av_input.h"

namespace {

// Wraps the text in double quotes and puts a backslash before each quote or backslash in it. No
// byte of a multi-byte UTF-8 character equals either of them, so such names come through
// unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: av_source_probe FILE [STREAM]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 2;
    }
    try {
        FileSource file(fd, argv[1]);
        // Without a STREAM argument the source is given -1 in place of a stream number.
        AvFrameSource source(file, argv[1], argc == 3 ? std::atoi(argv[2]) : -1);
        const Y4mFormat& f = source.Format();
        const SourceInfo& i = source.Info();
        Y4mFrame frame;
        // Reads to the end before anything is printed, so the frame count, position and note
        // describe the finished read, and a read that throws leaves standard output empty.
        while (source.ReadFrame(frame)) {
        }
        // Indexed by the numeric value of the range tag, so this order has to follow the
        // enumerators' order.
        static const char* const ranges[] = {"unknown", "limited", "full"};
        std::printf("{\"header\":%s,\"bits\":%d,\"full_range\":%s,\"range_given\":%s,\"container\":%s,\"codec\":%s,"
                    "\"frame_count\":%lld,\"timecode\":%s,\"range_tag\":\"%s\",\"matrix\":%s,\"stream\":%d,"
                    "\"frames_read\":%lld,\"position\":%llu,\"size\":%llu,\"note\":%s}\n",
                    Quoted(f.headerLine).c_str(), f.bitDepth, f.fullRange ? "true" : "false",
                    f.rangeGiven ? "true" : "false", Quoted(i.container).c_str(), Quoted(i.codec).c_str(),
                    static_cast<long long>(i.frameCount), Quoted(i.startTimecode).c_str(),
                    ranges[static_cast<int>(i.rangeTag)], Quoted(i.matrixTag).c_str(), i.streamIndex,
                    static_cast<long long>(source.FramesRead()), static_cast<unsigned long long>(source.Position()),
                    static_cast<unsigned long long>(source.Size()), Quoted(source.Note()).c_str());
    } catch (const std::exception& error) {
        // Status 2 covers wrong usage, a file that does not open and a failed read; 0 is returned
        // only once the JSON has been printed.
        std::fprintf(stderr, "av_source_probe: %s\n", error.what());
        return 2;
    }
    ::close(fd);
    return 0;
}
