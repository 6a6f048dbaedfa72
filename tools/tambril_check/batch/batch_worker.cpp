/*
 * Serves a batch's checks from one worker process, which reads requests on standard input and
 * answers each with an exit status on its own line. A request is a run of strings, each after its
 * length: the argument count, the log path, then the arguments. ServeWorkerRequests first sets the
 * reply descriptor aside, then for each request sends output to the log, runs the check, puts
 * output back and replies.
 */
#include "tools/tambril_check/batch/batch_worker.h"

#include <cstdio>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch_platform.h"

namespace {

// The length in front lets a string hold newlines or be empty: "a.log" becomes 5, a newline,
// a.log.
void PutString(std::string& out, const std::string& s) {
    out += std::to_string(s.size());
    out += '\n';
    out += s;
}

// A length on a line of its own at `at`, and where its bytes start; false while the line is
// not all there.
bool TakeLength(const std::string& bytes, std::size_t& at, std::size_t& length) {
    constexpr std::size_t MostDigits = 12;
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) {
        // A shorter rest may be a length still arriving; a longer one can no longer become valid.
        if (bytes.size() - at > MostDigits) throw InputError("a worker's request: a length of more than 12 digits");
        return false;
    }
    if (end == at || end - at > MostDigits) throw InputError("a worker's request: no length where one belongs");
    length = 0;
    for (std::size_t i = at; i < end; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') throw InputError("a worker's request: no length where one belongs");
        length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
    }
    at = end + 1;
    return true;
}

bool TakeString(const std::string& bytes, std::size_t& at, std::string& out) {
    std::size_t length = 0, start = at;
    // Works on a copy of the position, so `at` moves only once the whole string is there.
    if (!TakeLength(bytes, start, length) || bytes.size() - start < length) return false;
    out = bytes.substr(start, length);
    at = start + length;
    return true;
}

// The worker's own standard error, while a request's log takes its place on descriptors 1
// and 2: everything the check writes goes into its file's log.
int OwnLog = -1;

bool OutputsTo(const std::string& log) {
    // Text still buffered belongs to the old destination and has to leave before the descriptors
    // change.
    std::fflush(stdout);
    std::fflush(stderr);
    if (OwnLog < 0) OwnLog = CopyDescriptor(2);
    const int file = CreateLog(log);
    if (OwnLog < 0 || file < 0) {
        if (file >= 0) CloseDescriptor(file);
        return false;
    }
    const bool moved = PutDescriptor(file, 1) && PutDescriptor(file, 2);
    // Descriptors 1 and 2 now hold the log open themselves.
    CloseDescriptor(file);
    return moved;
}

void OutputsBack() {
    std::fflush(stdout);
    std::fflush(stderr);
    // Both go to the worker's standard error, since the original standard output is for replies
    // alone.
    PutDescriptor(OwnLog, 1);
    PutDescriptor(OwnLog, 2);
}

// Standard output as the batch gave it, for the replies alone; standard output itself then
// goes where standard error goes, so that nothing else ever reaches the batch.
int KeepReplies() {
    // The copy has to come first: once descriptor 1 is replaced, the way to the batch would be
    // lost.
    const int replies = CopyDescriptor(1);
    return replies >= 0 && PutDescriptor(2, 1) ? replies : -1;
}

}  // namespace

std::string WorkerRequest(const std::string& log, const std::vector<std::string>& arguments) {
    std::string out;
    PutString(out, std::to_string(arguments.size()));
    PutString(out, log);
    for (const std::string& a : arguments) PutString(out, a);
    return out;
}

// Nothing passed in changes until a request is complete, so the caller can append bytes and try
// again from the start. Bytes after the request stay for the next call.
bool TakeWorkerRequest(std::string& bytes, std::string& log, std::vector<std::string>& arguments) {
    constexpr std::size_t MostArguments = 100'000;
    std::size_t at = 0;
    std::string count;
    if (!TakeString(bytes, at, count)) return false;
    std::size_t n = 0;
    // Six digits at most keep n below a million ahead of the limit check.
    if (count.empty() || count.size() > 6) throw InputError("a worker's request: no count of arguments");
    for (const char c : count) {
        if (c < '0' || c > '9') throw InputError("a worker's request: no count of arguments");
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n > MostArguments) throw InputError("a worker's request: too many arguments");
    std::string logTaken;
    std::vector<std::string> taken(n);
    if (!TakeString(bytes, at, logTaken)) return false;
    for (std::string& a : taken) {
        if (!TakeString(bytes, at, a)) return false;
    }
    bytes.erase(0, at);
    log = std::move(logTaken);
    arguments = std::move(taken);
    return true;
}

int ServeWorkerRequests(int (*check)(const std::vector<std::string>& arguments)) {
    const int replies = KeepReplies();
    if (replies < 0) {
        std::fputs("tambril-check: a worker: cannot keep its standard output for replies\n", stderr);
        return 2;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        std::string log;
        std::vector<std::string> arguments;
        try {
            // Tried before reading, because an earlier read may already have brought in the next
            // request.
            while (!TakeWorkerRequest(bytes, log, arguments)) {
                const long got = ReadStandardInput(buffer, sizeof buffer);
                if (got < 0) throw InputError("a worker: its standard input cannot be read");
                if (got == 0) {
                    // Input ending between requests is the normal way to stop; leftover bytes mean
                    // one was cut off.
                    if (bytes.empty()) return 0;
                    throw InputError("a worker: its standard input ended within a request");
                }
                bytes.append(buffer, static_cast<std::size_t>(got));
            }
        } catch (const InputError& error) {
            std::fprintf(stderr, "tambril-check: %s\n", error.what());
            return 2;
        }
        // Stays 2 when the log cannot be opened: the check is skipped, but the batch still gets
        // its reply.
        int status = 2;
        if (OutputsTo(log)) {
            status = check(arguments);
        } else {
            std::fprintf(stderr, "tambril-check: a worker: cannot write its log %s\n", log.c_str());
        }
        // Comes before the reply, so the log is flushed by the time the batch reads the status.
        OutputsBack();
        if (!WriteAll(replies, std::to_string(status) + "\n")) return 2;
    }
}
