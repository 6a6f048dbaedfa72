/*
 * Keeps one status line on standard error up to date during a pass. Reading and FrameDone only
 * store figures in atomics; Draw takes them and has Line turn them into text. Off Windows a thread
 * draws once per Period, so the line moves even while no frame arrives; on Windows FrameDone
 * draws, at most once per Period. Stop ends the drawing and blanks the line, and the destructor
 * calls it too.
 */
#include "tools/tambril_check/cli/progress.h"

#include <cstdio>

#ifndef _WIN32
#include <csignal>
#endif

#include "tools/tambril_check/report/report.h"

namespace {

constexpr auto Period = std::chrono::milliseconds(500);
// A wait shorter than this is not mentioned, so the short reads between frames do not make the
// text flicker.
constexpr double StallSeconds = 1.0;

}  // namespace

std::string Progress::Line(std::int64_t frames, std::uint64_t position, std::uint64_t totalBytes,
                           std::int64_t totalFrames, double seconds, bool waiting, double waitingSeconds) {
    char text[160];
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    // With 50 of 200 frames after 10 seconds, done is 0.25, the speed 5.0 fps and the time left 10
    // * 0.75 / 0.25 = 30 seconds.
    if (totalFrames > 0 && frames <= totalFrames) {
        // The input says how many frames it holds; past them, it said too few, and the bytes tell.
        const double done = static_cast<double>(frames) / static_cast<double>(totalFrames);
        const int n = std::snprintf(text, sizeof text, "frame %lld of %lld, %.0f%%, %.1f fps",
                                    static_cast<long long>(frames), static_cast<long long>(totalFrames),
                                    100.0 * done, fps);
        // At frame 0 the division by done would be by zero, so the time left is left out. The test
        // of n keeps the second write inside the buffer.
        if (frames > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
            std::snprintf(text + n, sizeof text - n, ", %s left", DurationText(seconds * (1.0 - done) / done).c_str());
        }
    } else if (totalBytes > 0 && frames > 0 && position > 0) {
        // The frames so far tell the bytes per frame, and so the total and the time left.
        const double done = std::min(1.0, static_cast<double>(position) / static_cast<double>(totalBytes));
        // 30 frames in the first quarter of the bytes give an estimate of 120. The cap at 1.0
        // above keeps the time left from going below zero if the position passes the stated
        // length.
        const double total = static_cast<double>(frames) / done;
        std::snprintf(text, sizeof text, "frame %lld of about %.0f, %.0f%%, %.1f fps, %s left",
                      static_cast<long long>(frames), total, 100.0 * done, fps,
                      DurationText(seconds * (1.0 - done) / done).c_str());
    } else {
        std::snprintf(text, sizeof text, "%lld frames, %.1f fps", static_cast<long long>(frames), fps);
    }
    std::string line = std::string("tambril-check: ") + text;
    if (waiting) line += ", waiting for input (" + DurationText(waitingSeconds) + ")";
    return line;
}

Progress::Progress(bool enabled, std::uint64_t totalBytes, std::int64_t totalFrames)
    : enabled_(enabled), totalBytes_(totalBytes), totalFrames_(totalFrames), start_(Clock::now()) {
    if (!enabled_) return;
#ifdef _WIN32
    lastDraw_ = start_;
#else
    timer_ = std::thread([this] {
        // Signals go to the main thread, which holds them back while it commits the outputs.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopped_) {
            // The wait gives up the mutex and takes it again before it returns. True means Stop
            // was called, without sitting out the rest of the period; on a timeout Draw runs under
            // the mutex.
            if (wake_.wait_for(lock, Period, [this] { return stopped_; })) break;
            Draw();
        }
    });
#endif
}

Progress::~Progress() { Stop(); }

void Progress::Reading() { reading_ = true; }

void Progress::FrameDone(std::int64_t frames, std::uint64_t position) {
    frames_ = frames;
    position_ = position;
    reading_ = false;
    lastChange_ = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
#ifdef _WIN32
    // No timer here: drawn as frames arrive.
    if (enabled_ && Clock::now() - lastDraw_ >= Period) {
        lastDraw_ = Clock::now();
        Draw();
    }
#endif
}

void Progress::Draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Before the first frame lastChange_ is 0, so the idle time counts from the start.
    const double idle = seconds - static_cast<double>(lastChange_.load()) * 1e-9;
    const std::string line =
        Line(frames_, position_, totalBytes_, totalFrames_, seconds, reading_ && idle >= StallSeconds, idle);
    // Pad over a longer line drawn before.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), shown_ > line.size() ? static_cast<int>(shown_ - line.size()) : 0, "");
    std::fflush(stderr);
    shown_ = line.size();
}

void Progress::Stop() {
    if (!enabled_) return;
#ifndef _WIN32
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit Stop, ends here: a thread can
        // be joined only once.
        if (stopped_) return;
        stopped_ = true;
    }
    wake_.notify_all();
    // Joined outside the lock, which the thread needs in order to leave its wait. After this no
    // other thread touches shown_.
    timer_.join();
#else
    if (stopped_) return;
    stopped_ = true;
#endif
    if (shown_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    std::fflush(stderr);
    shown_ = 0;
}
