// Text for a person, on standard error or output. On Windows a console gets it as UTF-16
// (WriteConsoleW), so that names in any script show as they are whatever the code pages;
// a file or pipe gets the UTF-8 bytes unchanged, as every stream does elsewhere.
#pragma once

#include <cstdio>
#include <string>

#include "tools/tambril_check/files/output_files.h"

// Whether `stream` is a Windows console (never elsewhere).
bool IsConsole(std::FILE* stream);

// Writes `text` (UTF-8) to `stream` as the heading says.
void WriteText(std::FILE* stream, const std::string& text);

// An output that goes to standard output while that is a console: its bytes are shown with
// WriteText, a character cut between two writes held back until it is whole. The output's
// own file (standard output) is still finished as any stream is.
class ConsoleSink : public ByteSink {
public:
    ~ConsoleSink() override;  // shows what is held back, whole or not
    using ByteSink::Write;
    void Write(const void* data, std::size_t size) override;

private:
    std::string held_;  // the start of a character whose last bytes have not come yet
};
