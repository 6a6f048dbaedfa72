// The command line of a batch, told apart from a single file's.
#include "tools/tambril_check/cli/batch_command.h"

#include <algorithm>
#include <cstdlib>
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
    // Compared in full by FindBatchOption, so an abbreviation such as --inc is not found. The
    // short and the long form of one option each need their own entry.
    const char* name;
    // Tells Split whether the next argument belongs to the option. A wrong flag here would turn a
    // value into an input, or swallow an input as a value.
    bool value;
};
// Any name in this table makes the command line a batch in IsBatchCommandLine. A new entry also
// needs its branch in ParseBatchCommandLine, or it would be handed on as one of the check's own
// options.
const BatchOption BatchOptions[] = {{"--out", true},   {"--list", true},    {"--jobs", true}, {"-j", true},
                                    {"--force", false}, {"--include", true}, {"--skip", true}, {"--shard", true},
                                    {"--merge", true},  {"--merge-mixed", false}};

// Options of a single file's outputs: in a batch, every file's go into --out DIR.
const char* const SingleFileOutputs[] = {"--report", "--no-report", "--summary", "--html",     "--plot", "--output",
                                         "--png",    "--frames",    "--worst",   "--png-mode", "--no-caption", "--format"};

// Returns a pointer into the static table, so nothing is to be freed. Null means an input (whose
// name is "") or an option that is not the batch's own.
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
    // Also true for inputs, and for an empty value given as --name=, so a flag written as --force=
    // can still be told from plain --force.
    bool hasValue = false;
    bool inline_ = false;  // given as --name=value (or -jN)
};

// Goes through the arguments once, in order, and gives one entry for each input or option; a value
// is folded into its option. With lenient, used only to tell a batch from a single file, a last
// option lacking its value ends the split instead of throwing.
std::vector<Argument> Split(const std::vector<std::string>& arguments, bool lenient) {
    std::vector<Argument> split;
    bool ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // A lone - (standard input) and an empty argument are shorter than two characters, so both
        // count as inputs. After -- everything does, whatever it starts with.
        if (ended || a.size() < 2 || a[0] != '-') {
            split.push_back({"", a, true, false});
            continue;
        }
        if (a == "--") {
            ended = true;
            continue;
        }
        Argument arg;
        // Only a digit right after -j makes the joined form: -j8 gives the value 8, and -j4x gives
        // 4x, which ParseJobs then refuses. Plain -j goes on below and takes the next argument.
        if (a.compare(0, 2, "-j") == 0 && a.size() > 2 && a[2] >= '0' && a[2] <= '9') {
            split.push_back({"-j", a.substr(2), true, true});
            continue;
        }
        // The first = divides, so --out=a=b names --out with the value a=b. Without one, equals is
        // npos and substr keeps the whole argument as the name.
        const std::size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        arg.name = a.substr(0, equals);
        const BatchOption* batch = FindBatchOption(arg.name);
        // The batch's table is asked first; only names it lacks go to the single file's options.
        const bool takes = batch ? batch->value : OptionTakesValue(arg.name);
        if (equals != std::string::npos) {
            arg.value = a.substr(equals + 1);
            arg.hasValue = arg.inline_ = true;
        } else if (takes) {
            if (i + 1 == arguments.size()) {
                if (lenient) break;
                throw UsageError(arg.name + " needs a value");
            }
            // The next argument is taken whatever it looks like, which is what lets --list - name
            // standard input.
            arg.value = arguments[++i];
            arg.hasValue = true;
        }
        split.push_back(arg);
    }
    return split;
}

void TellUser(const std::string& text) { WriteText(stderr, text); }

// The test against MaxJobs comes before each multiplication, so a long run of digits is refused
// before n can grow far past the limit. Signs and spaces are refused as well.
int ParseJobs(const std::string& text) {
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n > MaxJobs) throw UsageError("-j \"" + text + "\": give a number of files at once, 1 to " + std::to_string(MaxJobs));
        n = n * 10 + (c - '0');
    }
    // Catches what the loop lets through: no digits, zero, and a last digit that took n over
    // MaxJobs.
    if (text.empty() || n < 1 || n > MaxJobs) throw UsageError("-j " + text + ": give a number of files at once, 1 to " + std::to_string(MaxJobs));
    return n;
}

// A count or a part's number: digits alone, below a million parts.
constexpr long MaxShards = 1'000'000;
// Accepts no sign, so the result is never negative. The bound is tested before each digit is
// added, which keeps a long string from overflowing n. The text in what opens the error message
// and names the option or variable at fault.
long ShardNumber(const std::string& text, const std::string& what) {
    long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n >= MaxShards) throw UsageError(what + " \"" + text + "\": give a whole number below " + std::to_string(MaxShards));
        n = n * 10 + (c - '0');
    }
    if (text.empty()) throw UsageError(what + ": give a whole number");
    return n;
}

// A variable that is set but empty counts as not set, so callers test only for null. The pointer
// is into the environment and is not to be freed.
const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// --shard I/N, or auto: the part's number from a Slurm job array (SLURM_ARRAY_TASK_ID) or a
// Kubernetes Indexed Job (JOB_COMPLETION_INDEX). The count: N of auto/N, else
// TAMBRIL_SHARD_COUNT, else the array's size (SLURM_ARRAY_TASK_COUNT, or MAX - MIN + 1); a
// given count takes the array's ids as the parts' numbers, the array's own size numbers them
// from its lowest id.
void ParseShard(const std::string& text, BatchRequest& request) {
    // Without a slash, first is the whole text and count stays 0, which means "not given" from
    // here on. So auto/4 gives first "auto" and count 4, and plain auto leaves the count to the
    // environment.
    const std::size_t slash = text.find('/');
    const std::string first = text.substr(0, slash);
    long count = slash == std::string::npos ? 0 : ShardNumber(text.substr(slash + 1), "--shard " + text + ": the count");
    // A written zero has to be refused here, since below it would pass for a count that was not
    // given.
    if (slash != std::string::npos && count < 1) throw UsageError("--shard " + text + ": the count is at least 1");
    long index = 0;
    if (first != "auto") {
        if (slash == std::string::npos) throw UsageError("--shard " + text + ": give I/N (part I from 0 of N) or auto");
        index = ShardNumber(first, "--shard " + text + ": the part");
    } else {
        const char* given = Environment("TAMBRIL_SHARD_COUNT");
        // Read for auto only, and only when the option itself gave no count.
        if (count == 0 && given) {
            count = ShardNumber(given, "TAMBRIL_SHARD_COUNT");
            if (count < 1) throw UsageError("TAMBRIL_SHARD_COUNT=0: the count is at least 1");
        }
        if (const char* id = Environment("SLURM_ARRAY_TASK_ID")) {
            index = ShardNumber(id, "SLURM_ARRAY_TASK_ID");
            // With a given count the ids are used unshifted: for auto/4 the array must run 0 to 3,
            // as id 4 fails the last check below.
            if (count == 0) {
                const char* min = Environment("SLURM_ARRAY_TASK_MIN");
                const char* max = Environment("SLURM_ARRAY_TASK_MAX");
                const char* tasks = Environment("SLURM_ARRAY_TASK_COUNT");
                // For ids 3 to 6, low is 3 and span is 4, and the task with id 5 becomes part 2 of
                // 4. Without the highest id the span is 0, and only SLURM_ARRAY_TASK_COUNT can
                // then give the count.
                const long low = min ? ShardNumber(min, "SLURM_ARRAY_TASK_MIN") : 0;
                const long span = max ? ShardNumber(max, "SLURM_ARRAY_TASK_MAX") - low + 1 : 0;
                count = tasks ? ShardNumber(tasks, "SLURM_ARRAY_TASK_COUNT") : span;
                if (count < 1) {
                    throw UsageError("--shard auto: SLURM_ARRAY_TASK_ID is set without the array's size (SLURM_ARRAY_TASK_COUNT, "
                                     "or SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_MAX); give it: --shard auto/N");
                }
                // Ids 2 and 7 alone give 2 tasks but a span of 6. Shifting by the lowest id would
                // make id 7 part 5 of 2, so an array with gaps is refused rather than renumbered.
                if (max && count != span) {
                    throw UsageError("--shard auto: the job array is not one range of ids (" + std::to_string(count) +
                                     " tasks from " + std::to_string(low) + " to " + std::to_string(low + span - 1) +
                                     "), as when some tasks are run again: give the count of parts, --shard auto/N or "
                                     "TAMBRIL_SHARD_COUNT=N, and the ids are the parts' numbers");
                }
                // Done only when the array's own size is the count. An id under the lowest one
                // would turn negative here and is caught by the check at the end.
                index -= low;
            }
        } else if (const char* job = Environment("JOB_COMPLETION_INDEX")) {
            // Kubernetes numbers the completions from 0, so the index needs no shift.
            index = ShardNumber(job, "JOB_COMPLETION_INDEX");
            if (count == 0) {
                throw UsageError("--shard auto: JOB_COMPLETION_INDEX is set, the count of parts is not: give --shard auto/N "
                                 "or TAMBRIL_SHARD_COUNT=N (the Job's completions)");
            }
        } else {
            throw UsageError("--shard auto: neither SLURM_ARRAY_TASK_ID (a Slurm job array) nor JOB_COMPLETION_INDEX (a "
                             "Kubernetes Indexed Job) is set; outside those give the part: --shard I/N");
        }
    }
    // All the ways above end here, so this one test covers I/N and auto alike: 3/4 is the last
    // part of 4, and 4/4 is refused.
    if (count < 1 || index < 0 || index >= count) {
        throw UsageError("--shard " + text + ": part " + std::to_string(index) + " of " + std::to_string(count) +
                         " does not exist; the parts are numbered 0 to " + std::to_string(count - 1));
    }
    // The bound in ShardNumber keeps both values within an int. shards is at least 1 once an
    // option was read, which CheckAcrossBatchOptions uses to see that --shard was given.
    request.shard = static_cast<int>(index);
    request.shards = static_cast<int>(count);
}

// The names go into CheckSettingsJson, so renaming one changes the text for unchanged settings. An
// enumerator without a case of its own would come out as "stream" and could not be told from it
// there.
const char* MatrixName(MatrixOption m) {
    switch (m) {
    case MatrixOption::Default: return "default";
    case MatrixOption::Filter: return "filter";
    case MatrixOption::Bt709: return "bt709";
    case MatrixOption::Bt2020nc: return "bt2020nc";
    case MatrixOption::Stream: break;
    }
    return "stream";
}

// Works as MatrixName does, with the same care needed for a new enumerator.
const char* RangeName(RangeOption r) {
    switch (r) {
    case RangeOption::Limited: return "limited";
    case RangeOption::Full: return "full";
    case RangeOption::Stream: break;
    }
    return "stream";
}

// The check's settings as parsed, in one order whatever the order they were given in: a
// result is current for the same settings, not the same words.
std::string CheckSettingsJson(const CheckOptions& o) {
    // Sorted as text, so the same rectangles in another order give the same JSON. Repeats are
    // kept: a rectangle listed twice differs from one listed once.
    std::vector<std::string> exclude;
    for (const PixelRect& r : o.area.exclude) exclude.push_back(RectText(r));
    std::sort(exclude.begin(), exclude.end());
    // The texts go between quotes unescaped, so they must not hold a quote or a backslash. Key
    // order and spelling are part of the result; a setting that affects the check has to be added
    // here, or two different settings would read the same.
    std::string json = "{\"tolerance\":" + std::to_string(o.settings.Tolerance) + ",\"channels\":\"" +
                       ChannelsText(o.settings) + "\",\"bounds\":\"" + BoundsText(o.settings) +
                       "\",\"max_share_millionths_percent\":" + std::to_string(o.maxShareMicroPercent) +
                       ",\"matrix\":\"" + MatrixName(o.matrix) + "\",\"range\":\"" + RangeName(o.range) +
                       "\",\"region\":" + (o.area.hasRegion ? "\"" + RectText(o.area.region) + "\"" : std::string("null")) +
                       ",\"exclude\":[";
    for (std::size_t i = 0; i < exclude.size(); ++i) {
        if (i) json += ',';
        json += "\"" + exclude[i] + "\"";
    }
    // An empty frame list means every frame is checked and is written as null, as is a negative
    // stream number, which stands for no stream chosen.
    json += "],\"check_frames\":" + (o.checkFrames.empty() ? std::string("null") : "\"" + FrameListText(o.checkFrames) + "\"") +
            ",\"stream\":" + (o.stream < 0 ? std::string("null") : std::to_string(o.stream)) +
            ",\"allow_decode_errors\":" + (o.allowDecodeErrors ? "true" : "false") + "}";
    return json;
}

}  // namespace

// The first help, version or batch option met decides at once. If there is none, the inputs do:
// two or more make a batch, and a single one only if it is a folder.
bool IsBatchCommandLine(const std::vector<std::string>& arguments) {
    std::size_t inputs = 0;
    std::string first;
    for (const Argument& a : Split(arguments, true)) {
        if (a.name == "--help" || a.name == "-h" || a.name == "--version") return false;
        if (FindBatchOption(a.name)) return true;
        if (a.name.empty() && inputs++ == 0) first = a.value;
    }
    // The file system is asked only for a single input other than -, so standard input is never
    // looked up as a path.
    return inputs > 1 || (inputs == 1 && first != "-" && FactsOf(first).folder);
}

namespace {

// What the options ask for together: --merge alone, a batch with inputs and --out, and the
// check's own options refused here as for one file, not once for every file.
void CheckAcrossBatchOptions(BatchRequest& request) {
    if (!request.merge.empty()) {
        // Zero can stand for "not given" in shards and jobs because ParseShard and ParseJobs
        // refuse it as a value. A new batch option should be added to this condition unless it has
        // a meaning with --merge.
        if (!request.inputs.empty() || !request.list.empty() || !request.out.empty() || request.shards > 0 ||
            request.force || request.jobs > 0 || !request.checkArguments.empty() || !request.choice.includes.empty() ||
            !request.choice.skips.empty()) {
            throw UsageError("--merge DIR takes the results the parts wrote into DIR: no inputs or other options but "
                             "--merge-mixed and -q");
        }
        return;
    }
    if (request.mergeMixed) throw UsageError("--merge-mixed goes with --merge DIR");
    if (request.inputs.empty() && request.list.empty()) {
        throw UsageError("no input: give files, folders or --list FILE (see --help)");
    }
    if (request.out.empty()) {
        throw UsageError("several files, a folder or --list make a batch, which writes into --out DIR");
    }
    // Comes before the general refusal of - below, which would also catch this case but not say
    // that the list already uses standard input.
    if (request.list == "-" && std::find(request.inputs.begin(), request.inputs.end(), "-") != request.inputs.end()) {
        throw UsageError("standard input is the list (--list -); it cannot also be an input");
    }
    if (std::find(request.inputs.begin(), request.inputs.end(), "-") != request.inputs.end()) {
        throw UsageError("a batch checks files; a Y4M stream on standard input (-) is checked alone");
    }
    // A copy is extended, so the arguments kept for the files stay as given. The -- and the
    // made-up "input" stand in for a file name; the parser gets a complete single-file command
    // line, and its result gives the settings text.
    std::vector<std::string> check = request.checkArguments;
    check.push_back("--no-report");
    check.push_back("--");
    check.push_back("input");
    request.checkSettings = CheckSettingsJson(ParseCheckOptions(check));
}

}  // namespace

// Sorts the split arguments into the request: inputs, the batch's own options, and the rest, which
// is collected in checkArguments. Rules that concern one option are applied in the loop, those
// between options after it, since options may come in any order.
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
        // Both spellings are remembered under one name, so -j 4 --jobs 8 is refused as given
        // twice.
        const std::string name = a.name == "-j" ? "--jobs" : a.name;
        const bool repeats = name == "--include" || name == "--skip";
        // --include and --skip add up instead. Repeats of the check's own options are not judged
        // here; those go on to ParseCheckOptions.
        if ((batch || name == "--quiet" || name == "-q") && !repeats) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) throw UsageError(name + " is given twice");
            seen.push_back(name);
        }
        // Split gives a flag no following argument, so a value here can only come from the form
        // --force=yes.
        if (batch && !batch->value && a.hasValue) throw UsageError(name + " takes no value");
        if (name == "--out") {
            // A missing value was already refused by Split; an empty one still gets here, from
            // --out= or an empty argument.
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
        } else if (name == "--shard") {
            ParseShard(a.value, request);
        } else if (name == "--merge") {
            if (a.value.empty()) throw UsageError("--merge needs the folder the parts wrote into");
            request.merge = a.value;
        } else if (name == "--merge-mixed") {
            request.mergeMixed = true;
        } else if (name == "--quiet" || name == "-q") {
            request.quiet = true;
        } else {
            // The check's own: handed on as given.
            if (a.inline_) {
                // Joined again as it was written, so that an empty value or one starting with a
                // dash stays tied to its option.
                request.checkArguments.push_back(a.name + "=" + a.value);
            } else {
                request.checkArguments.push_back(a.name);
                if (a.hasValue) request.checkArguments.push_back(a.value);
            }
        }
    }
    CheckAcrossBatchOptions(request);
    return request;
}

int RunBatchCommandLine(const std::vector<std::string>& arguments) {
    try {
        BatchRequest request = ParseBatchCommandLine(arguments);
        // The version and the message function are not part of the command line, so they are
        // filled in here, after parsing.
        request.toolVersion = TAMBRIL_VERSION;
        request.tell = TellUser;
        InstallSignalCleanup();
        // Only these four fields are passed on; CheckAcrossBatchOptions has already refused a
        // --merge that came with anything else.
        if (!request.merge.empty()) {
            MergeRequest merge;
            merge.out = request.merge;
            merge.mixed = request.mergeMixed;
            merge.quiet = request.quiet;
            merge.tell = TellUser;
            return RunMerge(merge);
        }
        // The run's own result is returned as it is.
        return RunBatch(request);
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would otherwise take it, as
        // std::bad_alloc derives from that class.
        TellUser("tambril-check: out of memory\n");
    } catch (const std::exception& error) {
        TellUser(std::string("tambril-check: ") + error.what() + "\n");
    }
    // Reached only after one of the handlers has reported an exception.
    return 2;
}
