// One file's result in a batch: what identifies the input (its path, size, time of last
// write and a fingerprint of its content), the settings and the tool it was checked with,
// the verdict, and the summary that --summary writes for the file checked alone. A rerun
// takes a result as current while all of these but the verdict still hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/batch/json_value.h"

// A file's verdict in a batch: the run's (check/run_summary.h: pass, fail, incomplete), with
// damage (a file that fails by its decode errors) and a file that could not be checked at
// all told apart. In the order the index lists them: failing files first.
enum class FileVerdict { Fail, Damaged, Incomplete, NotChecked, Pass };
const char* FileVerdictName(FileVerdict verdict);  // "pass", "fail", "incomplete", "damaged", "could not be checked"

struct InputIdentity {
    std::string path;           // as the check was given it
    std::string folder;         // the folder as named that it was found in, "" for a file named itself
    std::string relative;       // its path within that folder
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // time of the last write, nanoseconds since 1970 (UTC)
    std::string fingerprint;    // Fingerprint
};

struct FileResult {
    InputIdentity input;
    std::vector<std::string> settings;  // the check's options, as given
    std::string checkSettings;          // the same parsed, as a JSON object: what a rerun compares
    std::string toolVersion;
    FileVerdict verdict = FileVerdict::NotChecked;
    std::string reason;        // why it could not be checked, or why it is incomplete
    int exitStatus = 2;        // the single-file check's
    bool page = false;         // its page is beside it
    std::string thumbnail;     // the worst frame, a small PNG; "" when no frame has pixels out of range
    std::string summaryJson;   // as --summary writes it; "" when it could not be checked (not kept by ReadResult)
    JsonValue summary;         // the same, read
};

// "fnv1a64-ends:" and 16 hex digits: FNV-1a (64-bit) over the size as 8 bytes, little-endian
// first, then the first MiB and the last MiB (the whole file when it is 2 MiB or less). A
// changed header, trailer, index or length shows; a change in the middle alone shows only
// in the time of the last write. False, with `why`, when the file cannot be read.
bool Fingerprint(const std::string& path, std::uint64_t size, std::string& fingerprint, std::string& why);

// The verdict that a summary (and the check's exit status) says.
FileVerdict FileVerdictOf(const JsonValue& summary, int exitStatus);

std::string ResultJson(const FileResult& result);
// A result file read back; false when it is not one (cut, or written by something else).
bool ReadResult(const std::string& text, FileResult& result);

// What the index shows of a result, from its summary: the share of the checked pixels out
// of range (percent, six decimals), the length in seconds ("" when unknown), the frames
// with decode errors and those lost.
std::string ShareText(const FileResult& result);
std::string DurationSeconds(const FileResult& result);
