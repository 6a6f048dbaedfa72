// The files of a batch: named one by one, found in folders (recursively, sorted by the
// bytes of their relative paths) or listed in a file, narrowed by globs; and where each
// one's results go.
#pragma once

#include <string>
#include <vector>

#include "tools/tambril_check/files/output_files.h"

struct BatchInput {
    std::string path;      // as the check is given it: as named, or the folder as named joined with `relative`
    std::string folder;    // the folder as named that it was found in; "" for a file named itself
    std::string relative;  // its path within that folder, with "/" between the parts; `path` for a file named itself
    std::string key;       // where its results go under files/ (ResultKey)
    std::string refused;   // why it is not handed to the check (a FIFO, a device); "" to check it
};

struct InputChoice {
    std::vector<std::string> includes;  // --include: of the files found in folders, only those matching one
    std::vector<std::string> skips;     // --skip: none of those matching one
};

// The inputs in order: each named one as it comes (a folder's files sorted), then those of
// the list (`list`: a file, "-" for standard input, "" for none), each path once. The
// folder `results` is not walked into. Throws InputError when a list cannot be read.
std::vector<BatchInput> CollectInputs(const std::vector<std::string>& named, const std::string& list,
                                      const InputChoice& choice, const FileId& results);

// A glob against a relative path: * any characters but "/", ** any characters, ? one
// character, [abc] [a-z] [!abc] one byte of a set. A glob without "/" is matched against
// the file's name alone.
bool GlobMatches(const std::string& glob, const std::string& relative);

// A relative path under files/ for an input's results, the same for every name of it that
// differs only in "." parts, separators doubled or "./": never above files/ (".." becomes
// "%2E%2E"), an absolute path under "%2F" (and a drive "C:" as "C%3A"), and every byte that
// some system refuses in a name written %XX, "%" itself as well, so that two paths never
// share one. A folder's part never ends in .json or .html, the ends of result files.
std::string ResultKey(const std::string& path);

// An output of the batch (a result, a page, a list, the index) that is one of its inputs is
// refused: OutputError, the input staying as it is.
void RefuseInput(const OutputTarget& target, const std::vector<FileId>& inputs);
