// A batch's worker: a child process of this program that checks file after file as the
// batch hands them to it, so that the program and its decoder module start once for many
// files, not once for each. Each file is checked as it would be alone (the same command
// line, its own messages in a log of its own); a file that brings the decoder down ends
// only the worker, and the batch starts another for the files left.
//
// The batch writes a request to the worker's standard input: the log's path, then the
// file's command line. The worker replies on its standard output with the check's exit
// status, one line a file, and ends when its standard input does. Every string goes as its
// length on a line of its own and then its bytes, so that a name may hold any byte.
#pragma once

#include <string>
#include <vector>

// The worker's own argument, alone on its command line.
constexpr const char* BatchWorkerArgument = "--batch-worker";

// One request: messages to `log`, the check's `arguments` as on a command line.
std::string WorkerRequest(const std::string& log, const std::vector<std::string>& arguments);

// Takes the first whole request off the front of `bytes` into `log` and `arguments`; false
// while it is not all there. Throws InputError when the bytes are no request.
bool TakeWorkerRequest(std::string& bytes, std::string& log, std::vector<std::string>& arguments);

// The worker's side: serves requests until standard input ends, each with `check` (which
// reports every error itself and returns an exit status), its standard output and error
// going to the request's log meanwhile. Returns 0 when the input ended between requests,
// 2 when it ended within one, was no request or could not be read, or a reply could not be
// written (the batch has gone).
int ServeWorkerRequests(int (*check)(const std::vector<std::string>& arguments));
