// Progress on standard error while it is a terminal: frames and speed, and where the input's
// frame count is known the share done and the time left; else where its length in bytes is
// known, the share read, an estimate of the frame count and the time left. It is redrawn
// on a timer, so a stalled input shows as "waiting for input" instead of a frozen figure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "tools/tambril_check/run/check_run.h"

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

class Progress : public RunObserver {
public:
    // totalBytes: the input's length, 0 when unknown; totalFrames: its frame count, -1 when
    // unknown. Draws nothing when not enabled.
    Progress(bool enabled, std::uint64_t totalBytes, std::int64_t totalFrames);
    ~Progress() override;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Reading() override;
    void FrameDone(std::int64_t frames, std::uint64_t position) override;

    // Clears the line and draws no more; call it before anything else goes to standard error.
    void Stop();

    // The line for these figures, seconds since the start and since the last frame.
    static std::string Line(std::int64_t frames, std::uint64_t position, std::uint64_t totalBytes,
                            std::int64_t totalFrames, double seconds, bool waiting, double waitingSeconds);

private:
    using Clock = std::chrono::steady_clock;
    void Draw();

    const bool enabled_;
    const std::uint64_t totalBytes_;
    const std::int64_t totalFrames_;
    const Clock::time_point start_;
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> reading_{false};
    std::atomic<std::int64_t> lastChange_{0};  // nanoseconds since the start
    std::size_t shown_ = 0;                    // characters on the line now
    bool stopped_ = false;
#ifdef _WIN32
    Clock::time_point lastDraw_;
#else
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread timer_;
#endif
};
