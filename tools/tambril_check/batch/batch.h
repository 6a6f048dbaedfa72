// Many files checked in one run. Each file is checked by a worker, a child process of this
// program that checks the files it is handed one after another (batch_worker.h), as for
// that file alone (its summary, its page and a picture of its worst frame into a work
// folder of its own); its result is put in place whole when the worker replies:
// DIR/files/<path>.json beside the page DIR/files/<path>.html. DIR/index.json and
// DIR/index.html, written last, list every file. A result still current (same size, time of
// last write, fingerprint, settings and tool) is not checked again.
//
// Processes and not threads: the decoder's messages reach it through one process-wide hook
// of FFmpeg's (av_log_set_callback), so two files decoded in one process at once would mix
// their decode errors; and a file that brings the decoder down takes only its own check
// with it (and its worker, which the batch replaces).
#pragma once

#include <string>
#include <vector>

#include "tools/tambril_check/batch/batch_inputs.h"

struct BatchRequest {
    std::vector<std::string> inputs;          // files and folders as named
    std::string list;                         // --list: a file of paths, "-" for standard input, "" for none
    std::string out;                          // --out DIR
    int jobs = 0;                             // -j: files at once; 0 for DefaultJobs()
    bool force = false;                       // --force: every file checked again
    InputChoice choice;                       // --include, --skip
    std::vector<std::string> checkArguments;  // the check's options, handed to every file's check
    std::string checkSettings;                // the same parsed, as a JSON object: what makes a result current
    int shard = 0, shards = 0;                // --shard I/N: part I (from 0) of N; 0 parts: the whole batch
    std::string merge;                        // --merge DIR: no batch, the index of its parts' results
    bool mergeMixed = false;                  // --merge-mixed
    bool quiet = false;                       // -q: errors only
    std::string toolVersion;
    // Writes text for the user to standard error as it is (lines end with "\n"; the progress
    // line is redrawn after "\r").
    void (*tell)(const std::string& text) = nullptr;
};

// Files checked at once by default: one for each CPU, 16 at most (each holds its decoder's
// frames). Each file's decoder takes its share of the CPUs among the files checked at once
// (--threads): one each while there are more files than CPUs, more for the last files, so
// that a few long files still keep every CPU busy.
constexpr int MostDefaultJobs = 16;
int DefaultJobs();
// At most (each file checked at once holds a worker, its decoder and their frames).
constexpr int MaxJobs = 64;

// Runs the batch; its exit status (batch_index.h: BatchExitStatus). Throws UsageError,
// InputError or OutputError for what stops the whole batch (DIR cannot be made, a list
// cannot be read, a result cannot be written); the results already in place stay.
int RunBatch(const BatchRequest& request);

// --merge DIR: the index of the results that the parts of a split batch (--shard) wrote into
// DIR, from the lists of inputs each part left in DIR/shards.
struct MergeRequest {
    std::string out;     // DIR
    bool mixed = false;  // --merge-mixed: take results of other settings or another version as they are
    bool quiet = false;
    void (*tell)(const std::string& text) = nullptr;
};

// Writes DIR/index.json and index.html and returns the batch's exit status, 2 also when a
// part or a result is missing (each named). Results of other settings or another version
// than the parts' are named and nothing is written (exit status 2), unless `mixed`.
// Throws InputError or OutputError.
int RunMerge(const MergeRequest& request);
