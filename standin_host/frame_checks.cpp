// TAMBRIL — colour-range diagnostic filter.
#include "standin_host/frame_checks.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clip/clip_test.h"
#include "standin_host/host_call.h"
#include "tests/clip_cases.h"
#include "tests/clip_pixels.h"

namespace {

constexpr YCbCrPixel Guard{0x7A5A, -0x5A7A, 0x1234};

bool SamePixel(YCbCrPixel a, YCbCrPixel b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

// What the module should do to a frame, from this program's own build of the decision.
// Where the CPU cannot run the reference (no SSE2), the same decision runs on the x87,
// held to double precision.
ClipRow Oracle() {
    const ClipPath* reference = FindClipPath("reference");
    return reference->available() ? reference->row : FindClipPath("x87")->row;
}

// The host's records, surrounded by host fields full of junk that must survive the call.
class HostRecords {
public:
    explicit HostRecords(const FilterTable* table) : table_(table), tableBefore_(CaptureTable(table)) {}

    static constexpr unsigned Variants = 4 * 6 * 5;  // stack offsets, MXCSR settings, x87 settings

    // Calls the frame callback on the given frame with the given settings, as the host
    // would, and checks what must not change. Check-box values are any nonzero number
    // for "on". Every call uses another stack misalignment and floating-point state:
    // Variants calls in a row go through every combination.
    void Call(YCbCrPixel* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
              const ClipSettings& s, Tally& tally, const char* what) {
        const unsigned n = calls_++;
        for (std::size_t i = 0; i < sizeof instanceBlock_; ++i) instanceBlock_[i] = std::uint8_t(0xA5 ^ (i * 7 + n));
        for (std::size_t i = 0; i < sizeof frameBlock_; ++i) frameBlock_[i] = std::uint8_t(0x3C ^ (i * 13 + n));
        static const std::int32_t onValues[] = {1, 2, -1, 7, INT_MIN, 1000};
        const std::int32_t on = onValues[n % 6];
        const bool checks[5] = {s.CheckRed, s.CheckGreen, s.CheckBlue, s.CheckLower, s.CheckUpper};
        sliderValues_[0] = s.Tolerance;
        sliderValues_[1] = sliderValues_[2] = 0x0BADF00D;
        for (int i = 0; i < 5; ++i) checkValues_[i] = checks[i] ? on : 0;
        checkValues_[5] = checkValues_[6] = 0x0BADF00D;

        auto* instance = reinterpret_cast<FilterInstance*>(instanceBlock_);
        auto* frame = reinterpret_cast<FrameInfo*>(frameBlock_);
        instance->sliderValues = sliderValues_;
        instance->checkValues = checkValues_;
        frame->pixels = pixels;
        frame->width = width;
        frame->height = height;
        frame->pitch = pitch;

        std::uint8_t instanceBefore[sizeof instanceBlock_], frameBefore[sizeof frameBlock_];
        std::memcpy(instanceBefore, instanceBlock_, sizeof instanceBefore);
        std::memcpy(frameBefore, frameBlock_, sizeof frameBefore);
        std::int32_t slidersBefore[3], checksBefore[7];
        std::memcpy(slidersBefore, sliderValues_, sizeof slidersBefore);
        std::memcpy(checksBefore, checkValues_, sizeof checksBefore);

        // The caller's floating-point state. x87: Windows' usual setting, full extended
        // precision, single precision, extended rounding toward zero, every exception
        // unmasked. MXCSR: Windows' setting, toward zero, toward zero with flush-to-zero and
        // denormals-are-zero, down, up, every exception unmasked. The module's answers must
        // not depend on it, nothing may trap, and all of it comes back, flags included.
        static const std::uint16_t x87Words[] = {0x027F, 0x037F, 0x007F, 0x0F7F, 0x0240};
        static const std::uint32_t mxcsrWords[] = {0x1F80, 0x7F80, 0xFFC0, 0x3F80, 0x5F80, 0x0000};
        const std::uint16_t callerWord = ReadX87ControlWord();
        const std::uint16_t x87Word = x87Words[(n / 24) % 5];
        const bool hasSse = CpuHasSse();
        const std::uint32_t callerMxcsr = hasSse ? ReadMxcsr() : 0;
        const std::uint32_t mxcsr = hasSse ? mxcsrWords[(n / 4) % 6] & MxcsrMask() : 0;
        const unsigned stackOffset = 4 * (n % 4);
        std::snprintf(state_, sizeof state_, "x87 %#x, MXCSR %#x, stack +%u", x87Word, unsigned(mxcsr), stackOffset);
        ClearX87Exceptions();
        WriteX87ControlWord(x87Word);
        if (hasSse) WriteMxcsr(mxcsr);
        const std::uint16_t statusBefore = ReadX87StatusWord();

        const CallOutcome outcome = CallWithStackOffset(table_->frameCallback, instance, frame, stackOffset);

        const std::uint16_t x87After = ReadX87ControlWord(), statusAfter = ReadX87StatusWord();
        const std::uint32_t mxcsrAfter = hasSse ? ReadMxcsr() : 0;
        ClearX87Exceptions();
        WriteX87ControlWord(callerWord);
        if (hasSse) WriteMxcsr(callerMxcsr);
        // The status word's exception flags, stack fault, error summary and stack top.
        constexpr std::uint16_t StatusKept = 0x38FF;

        tally.Check(outcome.result == 1, "%s (%s): the callback returned %d", what, state_, int(outcome.result));
        tally.Check(outcome.registersKept, "%s (%s): the callback did not keep ebx, esi, edi, ebp or esp", what, state_);
        tally.Check(x87After == x87Word, "%s (%s): the x87 control word changed to %#x", what, state_, x87After);
        tally.Check((statusAfter & StatusKept) == (statusBefore & StatusKept),
                    "%s (%s): the x87 status word changed from %#x to %#x", what, state_, statusBefore, statusAfter);
        tally.Check(mxcsrAfter == mxcsr, "%s (%s): MXCSR changed to %#x", what, state_, unsigned(mxcsrAfter));
        tally.Check(std::memcmp(instanceBefore, instanceBlock_, sizeof instanceBefore) == 0,
                    "%s: the FilterInstance record changed", what);
        tally.Check(std::memcmp(frameBefore, frameBlock_, sizeof frameBefore) == 0, "%s: the FrameInfo record changed", what);
        tally.Check(std::memcmp(slidersBefore, sliderValues_, sizeof slidersBefore) == 0 &&
                        std::memcmp(checksBefore, checkValues_, sizeof checksBefore) == 0,
                    "%s: the current-value arrays changed", what);
        tally.Check(SameTable(tableBefore_, CaptureTable(table_)), "%s: the filter table changed", what);
    }

    // The last call's floating-point state and stack, for messages.
    const char* state() const { return state_; }

private:
    const FilterTable* table_;
    TableImage tableBefore_;
    unsigned calls_ = 0;
    char state_[64] = "";
    alignas(4) std::uint8_t instanceBlock_[0x100];
    alignas(4) std::uint8_t frameBlock_[0x80];
    std::int32_t sliderValues_[3];
    std::int32_t checkValues_[7];
};


// A frame in a buffer with guard pixels around it: padding columns when pitch > width,
// and whole guard rows before and after.
struct GuardedFrame {
    std::int32_t width, height, pitch;
    std::vector<YCbCrPixel> buffer;
    std::ptrdiff_t origin;  // buffer index of the frame's address

    GuardedFrame(std::int32_t w, std::int32_t h, std::int32_t p) : width(w), height(h), pitch(p) {
        const std::int32_t rows = h > 0 ? h : 1;
        const std::int32_t stride = p < 0 ? -p : p;
        const std::int32_t cols = w > stride ? w : stride;
        buffer.assign(std::size_t(rows + 2) * std::size_t(cols > 0 ? cols : 1) + 2 * 8, Guard);
        origin = p < 0 ? std::ptrdiff_t(rows) * stride + 8 : std::ptrdiff_t(8 + stride);
    }
    YCbCrPixel* pixels() { return buffer.data() + origin; }
    YCbCrPixel& at(std::int32_t r, std::int32_t c) { return pixels()[std::ptrdiff_t(r) * pitch + c]; }
};

void CompareBuffers(const std::vector<YCbCrPixel>& got, const std::vector<YCbCrPixel>& want,
                    const ClipSettings& s, const HostRecords& host, Tally& tally, const char* what) {
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!tally.Check(SamePixel(got[i], want[i]),
                         "%s (%s): buffer pixel %u is (%d,%d,%d), expected (%d,%d,%d); tolerance %d, "
                         "R%d G%d B%d lower%d upper%d",
                         what, host.state(), unsigned(i), got[i].Y, got[i].Cb, got[i].Cr, want[i].Y, want[i].Cb, want[i].Cr,
                         int(s.Tolerance), s.CheckRed, s.CheckGreen, s.CheckBlue, s.CheckLower, s.CheckUpper))
            return;
    }
}

// Each known case fills a small frame with padding; the answer is written in the case.
// Every case runs under every stack offset and floating-point state.
void CheckKnownCases(HostRecords& host, Tally& tally) {
    for (const ClipCase& c : clip_cases::Cases) {
        for (unsigned variant = 0; variant < HostRecords::Variants; ++variant) {
            GuardedFrame frame(3, 2, 5);
            for (std::int32_t r = 0; r < 2; ++r)
                for (std::int32_t col = 0; col < 3; ++col) frame.at(r, col) = c.pixel;
            std::vector<YCbCrPixel> want = frame.buffer;
            if (!c.kept)
                for (std::int32_t r = 0; r < 2; ++r)
                    for (std::int32_t col = 0; col < 3; ++col) want[frame.origin + r * 5 + col] = YCbCrPixel{0, 0, 0};
            host.Call(frame.pixels(), 3, 2, 5, c.settings, tally, c.why);
            CompareBuffers(frame.buffer, want, c.settings, host, tally, c.why);
        }
    }
}

// Random, near-bound and on-bound pixels under every switch combination and tolerance,
// against this program's own build of the decision; wide rows reach every vector width.
void CheckAgainstOracle(HostRecords& host, std::uint64_t seed, Tally& tally) {
    Random random(seed);
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    const ClipRow oracle = Oracle();
    const std::int32_t tolerances[] = {0, 16, 32, -5, 100000, -100000, INT_MIN, INT_MAX};
    struct Shape { std::int32_t width, height, pitch; const char* what; };
    const Shape shapes[] = {
        {37, 3, 41, "37 x 3, pitch 41"},
        {67, 2, -70, "67 x 2, pitch -70"},
        {1, 4, 1, "1 x 4"},
        {1920, 2, 1925, "1920 x 2, pitch 1925"},
    };
    for (const Shape& shape : shapes) {
        for (const std::int32_t tolerance : tolerances) {
            for (unsigned switches = 0; switches < 32; ++switches) {
                // The widest row runs under fewer combinations: emulated, it is the slow one.
                if (shape.width > 100 && switches % 7 != 0) continue;
                const ClipSettings s{tolerance, (switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0,
                                     (switches & 8) != 0, (switches & 16) != 0};
                GuardedFrame frame(shape.width, shape.height, shape.pitch);
                for (std::int32_t r = 0; r < shape.height; ++r) {
                    maker.StartRow();
                    for (std::int32_t c = 0; c < shape.width; ++c) frame.at(r, c) = maker.Make(s);
                }
                GuardedFrame expected = frame;
                ClipFrame(FrameInfo{0, expected.pixels(), 0, shape.width, shape.height, shape.pitch}, s, oracle);
                host.Call(frame.pixels(), shape.width, shape.height, shape.pitch, s, tally, shape.what);
                CompareBuffers(frame.buffer, expected.buffer, s, host, tally, shape.what);
            }
        }
    }
}

// No rows or no columns: nothing in the buffer is read or written.
void CheckEmptyFrames(HostRecords& host, Tally& tally) {
    struct Size { std::int32_t width, height; };
    const Size sizes[] = {{0, 3}, {3, 0}, {0, 0}, {-1, 3}, {3, -1}, {-7, -7}, {INT_MIN, 3}, {3, INT_MIN}};
    for (const Size size : sizes) {
        GuardedFrame frame(3, 3, 3);
        for (YCbCrPixel& p : frame.buffer) p = YCbCrPixel{1000, 0, 0};  // in range: would turn black
        const std::vector<YCbCrPixel> before = frame.buffer;
        char what[64];
        std::snprintf(what, sizeof what, "%d x %d frame", int(size.width), int(size.height));
        host.Call(frame.pixels(), size.width, size.height, 3, clip_cases::All(), tally, what);
        CompareBuffers(frame.buffer, before, clip_cases::All(), host, tally, what);
    }
}

}  // namespace

void CheckFrames(const LoadedModule& module, std::uint64_t seed, Tally& tally) {
    HostRecords host(module.getFilterTable());
    CheckKnownCases(host, tally);
    CheckEmptyFrames(host, tally);
    CheckAgainstOracle(host, seed, tally);
}
