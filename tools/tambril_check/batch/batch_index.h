// The batch's index: every file with its verdict, share out of range, worst frame (with a
// small picture on the page), decode errors and length, failing files first; as JSON for
// scripts and as one HTML page that sorts and filters in the browser with no network.
#pragma once

#include <string>
#include <vector>

#include "tools/tambril_check/batch/batch_result.h"
#include "tools/tambril_check/files/output_files.h"

struct IndexEntry {
    std::string key;  // its results are files/<key>.json and .html
    FileResult result;
};

// The entries in the index's order: by verdict (fail, damaged, incomplete, could not be
// checked, pass), then by path.
void SortForIndex(std::vector<IndexEntry>& entries);

// The exit status the batch ends with: 0 when every file passes, 1 when any fails or is
// damaged, 2 when any could not be checked or is incomplete.
int BatchExitStatus(const std::vector<IndexEntry>& entries);

std::string IndexJson(const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                      const std::string& toolVersion);
std::string IndexHtml(const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                      const std::string& toolVersion);

// DIR/index.json and DIR/index.html, written whole and put in place together; neither may
// be one of `inputs`. Throws OutputError.
void InstallIndex(const std::string& out, const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                  const std::string& toolVersion, const std::vector<FileId>& inputs);

// ": 3 pass, 1 fail" for the line that ends a batch; "" for no files.
std::string CountsText(const std::vector<IndexEntry>& entries);
