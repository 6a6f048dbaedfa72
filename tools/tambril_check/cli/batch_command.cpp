// The command line of a batch, told apart from a single file's.
#include "tools/tambril_check/cli/batch_command.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/cli/console.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/files/output_files.h"

#ifndef TAMBRIL_VERSION
#error "the build defines TAMBRIL_VERSION"
#endif

namespace {

// The batch's own options, and whether each takes a value.
struct BatchOption {
    const char* name;
    bool value;
};
const BatchOption BatchOptions[] = {{"--out", true},   {"--list", true},    {"--jobs", true}, {"-j", true},
                                    {"--force", false}, {"--include", true}, {"--skip", true}};

// Options of a single file's outputs: in a batch, every file's go into --out DIR.
const char* const SingleFileOutputs[] = {"--report", "--no-report", "--summary", "--html",     "--plot", "--output",
                                         "--png",    "--frames",    "--worst",   "--png-mode", "--no-caption", "--format"};

const BatchOption* FindBatchOption(const std::string& name) {
    for (const BatchOption& o : BatchOptions) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// An argument split as the command line reads it.
struct Argument {
    std::string name;   // an option's name; "" for an input
    std::string value;  // its value, or the input
    bool hasValue = false;
    bool inline_ = false;  // given as --name=value (or -jN)
};

std::vector<Argument> Split(const std::vector<std::string>& arguments, bool lenient) {
    std::vector<Argument> split;
    bool ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (ended || a.size() < 2 || a[0] != '-') {
            split.push_back({"", a, true, false});
            continue;
        }
        if (a == "--") {
            ended = true;
            continue;
        }
        Argument arg;
        if (a.compare(0, 2, "-j") == 0 && a.size() > 2 && a[2] >= '0' && a[2] <= '9') {
            split.push_back({"-j", a.substr(2), true, true});
            continue;
        }
        const std::size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        arg.name = a.substr(0, equals);
        const BatchOption* batch = FindBatchOption(arg.name);
        const bool takes = batch ? batch->value : OptionTakesValue(arg.name);
        if (equals != std::string::npos) {
            arg.value = a.substr(equals + 1);
            arg.hasValue = arg.inline_ = true;
        } else if (takes) {
            if (i + 1 == arguments.size()) {
                if (lenient) break;
                throw UsageError(arg.name + " needs a value");
            }
            arg.value = arguments[++i];
            arg.hasValue = true;
        }
        split.push_back(arg);
    }
    return split;
}

void TellUser(const std::string& text) { WriteText(stderr, text); }

int ParseJobs(const std::string& text) {
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n > MaxJobs) throw UsageError("-j \"" + text + "\": give a number of files at once, 1 to " + std::to_string(MaxJobs));
        n = n * 10 + (c - '0');
    }
    if (text.empty() || n < 1 || n > MaxJobs) throw UsageError("-j " + text + ": give a number of files at once, 1 to " + std::to_string(MaxJobs));
    return n;
}

}  // namespace

bool IsBatchCommandLine(const std::vector<std::string>& arguments) {
    std::size_t inputs = 0;
    std::string first;
    for (const Argument& a : Split(arguments, true)) {
        if (a.name == "--help" || a.name == "-h" || a.name == "--version") return false;
        if (FindBatchOption(a.name)) return true;
        if (a.name.empty() && inputs++ == 0) first = a.value;
    }
    return inputs > 1 || (inputs == 1 && first != "-" && FactsOf(first).folder);
}

BatchRequest ParseBatchCommandLine(const std::vector<std::string>& arguments) {
    BatchRequest request;
    std::vector<std::string> seen;
    for (const Argument& a : Split(arguments, false)) {
        if (a.name.empty()) {
            request.inputs.push_back(a.value);
            continue;
        }
        if (std::find(std::begin(SingleFileOutputs), std::end(SingleFileOutputs), a.name) != std::end(SingleFileOutputs)) {
            throw UsageError(a.name + " is for one file; in a batch every file's summary and page go into --out DIR");
        }
        const BatchOption* batch = FindBatchOption(a.name);
        const std::string name = a.name == "-j" ? "--jobs" : a.name;
        const bool repeats = name == "--include" || name == "--skip";
        if ((batch || name == "--quiet" || name == "-q") && !repeats) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) throw UsageError(name + " is given twice");
            seen.push_back(name);
        }
        if (batch && !batch->value && a.hasValue) throw UsageError(name + " takes no value");
        if (name == "--out") {
            if (a.value.empty()) throw UsageError("--out needs a folder");
            request.out = a.value;
        } else if (name == "--list") {
            if (a.value.empty()) throw UsageError("--list needs a file of paths, or - for standard input");
            request.list = a.value;
        } else if (name == "--jobs") {
            request.jobs = ParseJobs(a.value);
        } else if (name == "--force") {
            request.force = true;
        } else if (name == "--include") {
            request.choice.includes.push_back(a.value);
        } else if (name == "--skip") {
            request.choice.skips.push_back(a.value);
        } else if (name == "--quiet" || name == "-q") {
            request.quiet = true;
        } else {
            // The check's own: handed on as given.
            if (a.inline_) {
                request.checkArguments.push_back(a.name + "=" + a.value);
            } else {
                request.checkArguments.push_back(a.name);
                if (a.hasValue) request.checkArguments.push_back(a.value);
            }
        }
    }
    if (request.inputs.empty() && request.list.empty()) {
        throw UsageError("no input: give files, folders or --list FILE (see --help)");
    }
    if (request.out.empty()) {
        throw UsageError("several files, a folder or --list make a batch, which writes into --out DIR");
    }
    if (request.list == "-" && std::find(request.inputs.begin(), request.inputs.end(), "-") != request.inputs.end()) {
        throw UsageError("standard input is the list (--list -); it cannot also be an input");
    }
    if (std::find(request.inputs.begin(), request.inputs.end(), "-") != request.inputs.end()) {
        throw UsageError("a batch checks files; a Y4M stream on standard input (-) is checked alone");
    }
    // The check's options are refused here as for one file, not once for every file.
    std::vector<std::string> check = request.checkArguments;
    check.push_back("--no-report");
    check.push_back("--");
    check.push_back("input");
    ParseCheckOptions(check);
    return request;
}

int RunBatchCommandLine(const std::vector<std::string>& arguments) {
    try {
        BatchRequest request = ParseBatchCommandLine(arguments);
        request.toolVersion = TAMBRIL_VERSION;
        request.tell = TellUser;
        InstallSignalCleanup();
        return RunBatch(request);
    } catch (const std::bad_alloc&) {
        TellUser("tambril-check: out of memory\n");
    } catch (const std::exception& error) {
        TellUser(std::string("tambril-check: ") + error.what() + "\n");
    }
    return 2;
}
