// TAMBRIL — colour-range diagnostic filter.
// A small tally for the stand-in host's checks: one line per failure, a closing count.
#pragma once

#include <cstdarg>
#include <cstdio>

class Tally {
public:
    // Records one check; prints the message when it fails.
    bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        if (ok) {
            ++passed_;
            return true;
        }
        ++failed_;
        std::va_list args;
        va_start(args, format);
        std::fputs("FAIL: ", stdout);
        std::vprintf(format, args);
        std::fputc('\n', stdout);
        va_end(args);
        return false;
    }
    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    int passed_ = 0;
    int failed_ = 0;
};
