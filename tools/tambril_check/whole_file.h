// TAMBRIL — colour-range diagnostic filter.
// Output files that appear whole or not at all: written to a temporary file beside the
// target and renamed over it only when complete. Standard output ("-") is written directly.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

// A file that could not be written; the message names it and says why.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WholeFile {
public:
    // Creates the temporary file (or takes standard output for "-"). Throws OutputError.
    explicit WholeFile(const std::string& path);
    // Without Commit, the temporary file is removed: the target stays as it was.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    void Write(const void* data, std::size_t size);  // throws OutputError
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Flush();                                    // throws OutputError
    // Finishes the file and renames it over the target. Throws OutputError.
    void Commit();

    const std::string& Path() const { return path_; }

private:
    [[noreturn]] void Fail(const std::string& doing);

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool toStdout_ = false;
    bool committed_ = false;
};

// Removes every temporary file still open and ends the program: for SIGINT and SIGTERM.
void InstallTemporaryFileCleanup();
