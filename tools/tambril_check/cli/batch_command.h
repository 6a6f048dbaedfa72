// The command line of a batch: several files, a folder, or --list, written into --out DIR
// (batch/batch.h). A single file without --out is checked as always.
#pragma once

#include <string>
#include <vector>

#include "tools/tambril_check/batch/batch.h"

// Whether these arguments ask for a batch: --out, --list, -j, --force, --include or --skip,
// more than one input, or one that is a folder; never with --help or --version.
bool IsBatchCommandLine(const std::vector<std::string>& arguments);

// The batch's request; the check's own options are checked as for a single file and handed
// to every file's check. Throws UsageError.
BatchRequest ParseBatchCommandLine(const std::vector<std::string>& arguments);

// Parses and runs the batch, telling what stops it on standard error; its exit status.
int RunBatchCommandLine(const std::vector<std::string>& arguments);
