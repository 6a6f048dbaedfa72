// tambril-check: the filter's clip test over whole videos, with a report, a clip-view video
// and pictures. See README.md beside this file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "tools/tambril_check/base/wide.h"
#else
#include <unistd.h>
#endif

#include "clip/clip_test.h"
#include "tools/tambril_check/run/check_run.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/batch/batch_worker.h"
#include "tools/tambril_check/cli/batch_command.h"
#include "tools/tambril_check/cli/console.h"
#include "tools/tambril_check/cli/dropped.h"
#include "tools/tambril_check/cli/language.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/files/frame_pattern.h"
#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/report/png_output.h"
#include "tools/tambril_check/cli/progress.h"
#include "tools/tambril_check/report/report.h"
#include "tools/tambril_check/report/timeline_svg.h"
#include "tools/tambril_check/input/y4m.h"
#ifdef TAMBRIL_CHECK_DECODER
#ifndef _WIN32
#include <dlfcn.h>
#endif
#include "tools/tambril_check/input/av_module.h"
#endif

#ifndef TAMBRIL_VERSION
#error "the build defines TAMBRIL_VERSION"
#endif

namespace {

constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitError = 2;
constexpr int ExitReaderGone = 141;  // as a program that SIGPIPE ends: 128 + 13

// Every line for the user on standard error goes through here (cli/console.h: on a Windows
// console as UTF-16, so that the names in it show in any script).
void Tell(const std::string& text) { WriteText(stderr, "tambril-check: " + text); }
void Complain(const std::string& message) { Tell(message + "\n"); }

// The first bytes of an input, taken to tell a Y4M stream from a file for the decoder, and
// handed back first; everything else goes to the source as it is.
class PeekedSource : public ByteSource {
public:
    explicit PeekedSource(ByteSource& source) : source_(source) {
        char start[Y4mMagic.size()];
        std::size_t n = 0;
        while (n < sizeof start) {
            const std::size_t got = source_.Read(start + n, sizeof start - n);
            if (got == 0) break;
            n += got;
        }
        taken_.assign(start, n);
    }
    // A stream that starts as Y4M does; also an empty or shorter one that could, so that the
    // Y4M reader names what is wrong with it.
    bool StartsAsY4m() const { return Y4mMagic.compare(0, taken_.size(), taken_) == 0; }

    std::size_t Read(void* buffer, std::size_t size) override {
        if (given_ == taken_.size()) return source_.Read(buffer, size);
        const std::size_t n = std::min(size, taken_.size() - given_);
        std::memcpy(buffer, taken_.data() + given_, n);
        given_ += n;
        return n;
    }
    bool CanReadAgain() const override { return source_.CanReadAgain(); }
    std::size_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) override {
        return source_.ReadAt(buffer, size, offset);
    }
    std::uint64_t Size() const override { return source_.Size(); }

private:
    static constexpr std::string_view Y4mMagic = "YUV4MPEG2 ";
    ByteSource& source_;
    std::string taken_;
    std::size_t given_ = 0;
};

// The input, open, and what it is on disk.
struct Input {
    int fd = -1;
    std::unique_ptr<FileSource> source;
    std::unique_ptr<PeekedSource> peeked;  // a named input, once it is read
    FileId file;
    std::optional<FileLocation> location;  // none for standard input
    ~Input() {
        if (fd > 0) ::close(fd);
    }
};

void OpenInput(const std::string& path, Input& input) {
    if (path == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        input.fd = 0;
        input.source = std::make_unique<FileSource>(0, "standard input");
    } else {
#ifdef _WIN32
        input.fd = ::_wopen(Wide(path).c_str(), O_RDONLY | O_BINARY);
#else
        input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        if (input.fd < 0) throw InputError(std::string("cannot open: ") + std::strerror(errno));
        input.source = std::make_unique<FileSource>(input.fd, path);
        try {
            input.location = LocateFile(path);
        } catch (const OutputError&) {
            // Only used to tell it from the outputs; an input that opened is there.
        }
    }
    input.file = IdOfOpenFile(input.fd);
}

bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // As the file system compares names: case folded, in any script.
    const std::wstring wa = Wide(a), wb = Wide(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()), TRUE) ==
           CSTR_EQUAL;
#else
    return a == b;
#endif
}

// One thing the run reads or writes, for telling them apart.
struct Named {
    std::string what;       // "the input", "--report x.csv"
    FileId file;            // when it exists
    FileId folder;          // when it is a file in a folder
    std::string name;
};

bool SameFile(const Named& a, const Named& b) {
    if (a.file == b.file && !a.file.shareable) return true;
    return a.folder.known && a.folder == b.folder && SameName(a.name, b.name);
}

// No output may be the input or another output, by any name or link; no picture either.
void RefuseSameFiles(const Input& input, const std::vector<const OutputTarget*>& targets, const CheckOptions& options) {
    std::vector<Named> named;
    Named in{"the input", input.file, {}, ""};
    if (input.location) {
        in.folder = input.location->folder;
        in.name = input.location->name;
    }
    named.push_back(in);
    for (const OutputTarget* t : targets) named.push_back(Named{t->option + " " + t->path, t->file, t->folder, t->name});
    for (std::size_t a = 0; a < named.size(); ++a) {
        for (std::size_t b = a + 1; b < named.size(); ++b) {
            if (!SameFile(named[a], named[b])) continue;
            throw OutputError(a == 0 ? named[b].what + " is the input; it stays as it is"
                                     : named[a].what + " and " + named[b].what + " are the same file");
        }
    }
    if (options.pngPattern.empty()) return;
    const FileId pictureFolder = IdOfFolderOf("--png", FormatFramePattern(options.pngPattern, 0));
    for (const Named& n : named) {
        if (n.folder == pictureFolder && FramePatternMatches(options.pngPattern, n.name)) {
            throw OutputError("--png " + options.pngPattern + " would write a picture over " + n.what);
        }
    }
    // The pictures asked for by number are looked at now (of an open list like "100-", the
    // first ones); the others, and those of the worst frames, before any output is committed.
    constexpr int LookedAtFirst = 10000;
    int looked = 0;
    for (const FrameRange& range : options.frames) {
        for (std::int64_t f = range.first; f <= range.last && looked < LookedAtFirst; ++f, ++looked) {
            const OutputTarget t = FindOutputTarget("--png", FormatFramePattern(options.pngPattern, f));
            if (t.file == input.file) throw OutputError("--png: " + t.path + " is the input; it stays as it is");
        }
    }
}

#ifdef TAMBRIL_CHECK_DECODER
// The decoder module's entry, from the module beside this program (av_module.h), loaded on
// first use and kept to the end: frames may be held with its deleters. Null, with why, when
// it cannot be loaded.
#ifdef _WIN32
OpenDecoderFunction LoadDecoder(std::string& why) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            path.clear();
            break;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + Wide(DecoderModuleName);
    // FFmpeg's DLLs are found beside it, in its own folder, before the system's.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                                                 LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    FARPROC entry = module ? ::GetProcAddress(module, DecoderEntryName) : nullptr;
    if (entry == nullptr) {
        const DWORD code = ::GetLastError();
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring said = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
        if (text) ::LocalFree(text);
        while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L'.')) said.pop_back();
        for (std::size_t at; (at = said.find(L"%1")) != std::wstring::npos;) said.replace(at, 2, L"it");
        if (!module && code == ERROR_MOD_NOT_FOUND && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            said += L": it or a DLL it needs (FFmpeg's avcodec, avformat and avutil, beside it)";
        }
        why = Utf8(path) + ": " + (module ? "no " + std::string(DecoderEntryName) + " in it: " : "") + Utf8(said);
        return nullptr;
    }
    return reinterpret_cast<OpenDecoderFunction>(reinterpret_cast<void*>(entry));
}
#else
OpenDecoderFunction LoadDecoder(std::string& why) {
    std::string path = DecoderModuleName;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string program(self, static_cast<std::size_t>(length));
        path = program.substr(0, program.rfind('/') + 1) + DecoderModuleName;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto open = module ? reinterpret_cast<OpenDecoderFunction>(::dlsym(module, DecoderEntryName)) : nullptr;
    if (open == nullptr) {
        const char* said = ::dlerror();
        why = said ? said : path;
    }
    return open;
}
#endif

std::unique_ptr<FrameSource> OpenDecoded(ByteSource& source, const std::string& name, int stream, int threads,
                                         std::string& note) {
    std::string why;
    const OpenDecoderFunction open = LoadDecoder(why);
    if (open == nullptr) {
        throw InputError("not a Y4M stream, and the decoder cannot be loaded (" + why +
                         "); let ffmpeg decode it: ffmpeg -i movie.mov -f yuv4mpegpipe -strict -1 - | tambril-check -");
    }
    return OpenThroughDecoderModule(open, source, name, stream, threads, note);
}
#endif

// Standard input is a Y4M stream. A file is one when it starts as one; any other file goes
// to FFmpeg's libraries where the build has them.
std::unique_ptr<FrameSource> OpenFrameSource(const CheckOptions& options, Input& input) {
    ByteSource* source = input.source.get();
    if (options.input != "-") {
        input.peeked = std::make_unique<PeekedSource>(*input.source);
        source = input.peeked.get();
        if (!input.peeked->StartsAsY4m()) {
#ifdef TAMBRIL_CHECK_DECODER
            std::string note;
            std::unique_ptr<FrameSource> decoded = OpenDecoded(*source, options.input, options.stream, options.threads, note);
            if (!options.quiet && !note.empty()) Complain(options.input + ": " + note);
            return decoded;
#else
            throw InputError("not a YUV4MPEG2 (Y4M) stream, the only input this build of tambril-check reads; "
                             "let ffmpeg decode it: ffmpeg -i movie.mov -f yuv4mpegpipe -strict -1 - | tambril-check -");
#endif
        }
    }
    if (options.stream > 0) {
        throw UsageError("--stream " + std::to_string(options.stream) + ": a Y4M stream holds one video stream, 0");
    }
    return std::make_unique<Y4mFrameSource>(*source);
}

// Warns of the frames of a list (--frames, --check-frames) past the last of `frames`.
void WarnPastTheEnd(const char* option, const std::vector<FrameRange>& list, std::int64_t frames,
                    const char* consequence) {
    std::vector<FrameRange> past;
    for (const FrameRange& r : list) {
        if (r.first >= frames) {
            past.push_back(r);
        } else if (r.last != INT64_MAX && r.last >= frames) {
            past.push_back({frames, r.last});
        }
    }
    if (past.empty()) return;
    const bool one = past.size() == 1 && past[0].first == past[0].last;
    Complain(std::string(option) + ": " + (one ? "frame " : "frames ") + FrameListText(past) + (one ? " is" : " are") +
             " past the last frame (" + std::to_string(frames - 1) + "); " + consequence);
}

// The outputs of one file or stream each, listed once: the option that names one, what a
// person at the terminal is told it is, whether an early end still commits it (it then says
// itself that the run is incomplete), the path the options give it (empty: not asked for),
// and its sink among the pass's outputs.
struct OutputKind {
    const char* option;
    const char* told;
    bool keptWhenIncomplete;
    std::string (*path)(const CheckOptions& options, bool reportKeptFromTerminal);
    ByteSink* CheckOutputs::*sink;
};

const OutputKind OutputKinds[] = {
    {"--report", "report", true,
     [](const CheckOptions& o, bool kept) -> std::string {
         return o.noReport || kept ? "" : o.reportPath.empty() ? "-" : o.reportPath;
     },
     &CheckOutputs::report},
    {"--summary", "summary", true, [](const CheckOptions& o, bool) { return o.summaryPath; }, &CheckOutputs::summary},
    {"--html", "report page", true, [](const CheckOptions& o, bool) { return o.htmlPath; }, &CheckOutputs::page},
    {"--plot", "timeline", true, [](const CheckOptions& o, bool) { return o.plotPath; }, &CheckOutputs::plot},
    {"--output", "clip view", false, [](const CheckOptions& o, bool) { return o.outputPath; }, &CheckOutputs::video},
};
constexpr std::size_t OutputKindCount = std::size(OutputKinds);

// Where each output goes, looked at before the first byte is read. A person at a terminal
// who names another output gets the summary lines and where each output went, not a line
// per frame (options.h: ReportGoesToStdout).
struct OutputPlan {
    bool stdoutIsTerminal = false;
    bool reportKeptFromTerminal = false;
    std::optional<OutputTarget> targets[OutputKindCount];
};

OutputPlan PlanOutputs(const CheckOptions& options, const Input& input) {
    OutputPlan plan;
    plan.stdoutIsTerminal = isatty(1) != 0;
    plan.reportKeptFromTerminal = options.reportByDefault && !ReportGoesToStdout(options, plan.stdoutIsTerminal);
    std::vector<const OutputTarget*> named;
    for (std::size_t k = 0; k < OutputKindCount; ++k) {
        const std::string path = OutputKinds[k].path(options, plan.reportKeptFromTerminal);
        if (path.empty()) continue;
        plan.targets[k] = FindOutputTarget(OutputKinds[k].option, path);
        named.push_back(&*plan.targets[k]);
    }
    RefuseSameFiles(input, named, options);
    return plan;
}

// The frames, with what a person should know of them before the pass: an alpha plane not
// checked, a range that does not match the stream's tag. The matrix and range are refused
// or questioned before any output is begun.
std::unique_ptr<FrameSource> OpenReader(const CheckOptions& options, Input& input) {
    std::unique_ptr<FrameSource> reader;
    try {
        reader = OpenFrameSource(options, input);
    } catch (const EmptyInputError&) {
        // Nothing at all through a pipe: most often ffmpeg refused to write the stream.
        if (options.input != "-") throw;
        throw InputError("empty: not one byte arrived. ffmpeg probably refused to write the stream (see its "
                         "messages): for more than 8 bits add -strict -1; or pick a format with -pix_fmt yuv420p");
    }
    if (reader->Format().alpha && !options.quiet) {
        Complain(InputName(options) + ": the alpha plane (C444alpha) is read and not checked; the clip view keeps it");
    }
    const ColourChoice colour = ChooseColour(options.matrix, options.range, reader->Info());
    if (!colour.rangeMismatch.empty() && !options.quiet) Complain(colour.rangeMismatch);
    return reader;
}

bool Committed(std::size_t kind, const RunSummary& summary) {
    return summary.complete || OutputKinds[kind].keptWhenIncomplete;
}

// Every output together, or, after an early end, the report, the summary, the plot and the
// page alone, each marked incomplete. First every one is finished: streams flushed (a reader
// that went away leaves no file replaced), files written out and synced, the pictures'
// targets looked at. Only then are they put in place, all or none (OutputInstaller).
void Commit(std::optional<OutputFile> (&files)[OutputKindCount], PictureFiles* pictures, const RunSummary& summary,
            const Input& input) {
    std::vector<OutputFile*> committed;
    for (std::size_t k = 0; k < OutputKindCount; ++k) {
        if (files[k] && Committed(k, summary)) committed.push_back(&*files[k]);
    }
    for (OutputFile* f : committed) {
        if (f->IsStream()) f->Finish();
    }
    OutputInstaller installer;
    for (OutputFile* f : committed) {
        if (!f->IsStream()) installer.Add(*f);
    }
    if (summary.complete && pictures) pictures->Prepare(input.file, installer);
    installer.InstallAll();
}

// For a person at the terminal: where each output went, to be told after the summary lines.
std::vector<std::string> WhereTold(const CheckOptions& options, const OutputPlan& plan, const PictureFiles* pictures,
                                   const RunSummary& summary) {
    std::vector<std::string> lines;
    if (options.quiet || !plan.stdoutIsTerminal) return lines;
    for (std::size_t k = 0; k < OutputKindCount; ++k) {
        const std::optional<OutputTarget>& t = plan.targets[k];
        if (t && t->descriptor != 1 && Committed(k, summary)) lines.push_back(std::string(OutputKinds[k].told) + ": " + t->path);
    }
    if (summary.complete && pictures && pictures->Count() > 0) {
        lines.push_back(std::to_string(pictures->Count()) + (pictures->Count() == 1 ? " picture: " : " pictures: ") +
                        options.pngPattern);
    }
    if (plan.reportKeptFromTerminal) {
        lines.push_back("no report of each frame on the terminal: --report FILE writes it, --report - shows it");
    }
    return lines;
}

// The run's end on standard error: what the decoder and the file's reader said (one line for
// each kind, with the frame it first came with), warnings, the summary lines and where the
// outputs went; and the exit status.
int TellEnd(const CheckOptions& options, const CheckResult& result, const ReportFormatter& formatter,
            const std::vector<std::string>& whereTold) {
    const RunSummary& summary = result.summary;
    const std::string inputName = InputName(options);
    if (!options.quiet) {
        for (const FrameSource::Message& m : summary.messages) {
            std::string line = inputName + ": ";
            if (m.firstFrame >= 0) line += "frame " + std::to_string(m.firstFrame) + ": ";
            line += m.from + ": " + m.text;
            if (m.count > 1) line += " (" + std::to_string(m.count) + " times)";
            Complain(line);
        }
    }
    if (!summary.complete) Complain(inputName + ": " + summary.error);
    if (!options.quiet && summary.complete) {
        WarnPastTheEnd("--frames", options.frames, summary.framesRead, "not pictured");
        WarnPastTheEnd("--check-frames", options.checkFrames, summary.framesRead, "not checked");
        if (options.worst > result.worstPictured) {
            Complain("--worst " + std::to_string(options.worst) + ": only " + std::to_string(result.worstPictured) +
                     " frames have pixels out of range; pictured those");
        }
    }
    if (!options.quiet) {
        Tell(formatter.CheckedText(summary));
        Tell(formatter.SummaryText(summary));
    }
    for (const std::string& line : whereTold) Complain(line);
    return !summary.complete ? ExitError : RunPasses(summary) ? ExitPass : ExitFail;
}

// Checks as the options say; the summary of the pass goes to `kept` when it ran.
int Run(const CheckOptions& options, std::optional<RunSummary>* kept) {
#if defined(_WIN32) && !defined(_WIN64)
    // The per-channel counts use the filter's reference decision, which computes in SSE2.
    if (!FindClipPath("reference")->available()) throw std::runtime_error("this program needs a CPU with SSE2");
#endif
    // Everything that will be read or written is looked at before the first byte is read.
    Input input;
    OpenInput(options.input, input);
    const OutputPlan plan = PlanOutputs(options, input);
    const std::unique_ptr<FrameSource> reader = OpenReader(options, input);

    std::optional<OutputFile> files[OutputKindCount];
    CheckOutputs outputs;
    std::optional<ConsoleSink> shown[OutputKindCount];  // a text output on a Windows console
    bool stdoutCarriesOutput = false;  // progress never shares the terminal with an output written to it
    for (std::size_t k = 0; k < OutputKindCount; ++k) {
        if (!plan.targets[k]) continue;
        files[k].emplace(*plan.targets[k]);
        outputs.*OutputKinds[k].sink = &*files[k];
        const bool text = OutputKinds[k].sink != &CheckOutputs::video;  // the clip view's bytes go as they are
        if (text && plan.targets[k]->descriptor == 1 && IsConsole(stdout)) outputs.*OutputKinds[k].sink = &shown[k].emplace();
        stdoutCarriesOutput = stdoutCarriesOutput || plan.targets[k]->descriptor == 1;
    }
    std::unique_ptr<PictureFiles> pictures;
    if (!options.pngPattern.empty()) pictures = std::make_unique<PictureFiles>(options.pngPattern);
    outputs.pictures = pictures.get();
    outputs.toolVersion = TAMBRIL_VERSION;

    Progress progress(!options.quiet && isatty(2) && !(stdoutCarriesOutput && isatty(1)), input.source->Size(),
                      reader->Info().frameCount);
    const CheckResult result = RunCheck(RunRequestOf(options), *reader, outputs, &progress);
    progress.Stop();

    // The format as checked: the samples were mapped from the range chosen.
    Y4mFormat checkedFormat = reader->Format();
    checkedFormat.fullRange = result.colour.fullRange;
    const ReportFormatter formatter = ReportFormatterOf(options, checkedFormat, reader->Info(), result.colour);
    Commit(files, pictures.get(), result.summary, input);
    if (kept) *kept = result.summary;
    return TellEnd(options, result, formatter, WhereTold(options, plan, pictures.get(), result.summary));
}

// The run of parsed options, with every error told and turned into the exit status.
int Checked(const CheckOptions& options, std::optional<RunSummary>* kept = nullptr) {
    InstallSignalCleanup();
    try {
        return Run(options, kept);
    } catch (const InputError& error) {
        Complain(InputName(options) + ": " + error.what());
    } catch (const OutputError& error) {
        // The reader of a stream went away (head, a closed pager): an ordinary end, and
        // nothing of this run is left behind.
        if (error.ReaderGone()) return ExitReaderGone;
        Complain(error.what());
    } catch (const UsageError& error) {
        Complain(error.what());
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
    } catch (const std::exception& error) {
        Complain(error.what());
    }
    return ExitError;
}

// One input's check, as its command line says.
int CheckOne(const std::vector<std::string>& arguments) {
    CheckOptions options;
    try {
        options = ParseCheckOptions(arguments);
    } catch (const UsageError& error) {
        Complain(error.what());
        return ExitError;
    }
    if (options.help) {
        std::fputs(HelpText, stdout);
        return ExitPass;
    }
    if (options.version) {
        std::printf("tambril-check %s\n", TAMBRIL_VERSION);
        return ExitPass;
    }
    return Checked(options);
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
    // A batch's worker: files one after another, as the batch hands them over (batch_worker.h).
    if (arguments.size() == 1 && arguments[0] == BatchWorkerArgument) return ServeWorkerRequests(CheckOne);
    // Several files, a folder or --list: a batch (cli/batch_command.h).
    if (IsBatchCommandLine(arguments)) return RunBatchCommandLine(arguments);
    return CheckOne(arguments);
}

#ifdef _WIN32
namespace {

void Say(const std::string& text) { WriteText(stdout, text + "\n"); }

// A video dropped on the program in Explorer (cli/dropped.h): checked with the default
// settings into its page beside it, the verdict said in plain words, the page opened.
int DroppedVideo(Language language, const std::string& video) {
    const std::string page = DroppedPagePath(video);
    if (!PageMayBeWritten(page)) {
        Say(DropMessage(language, DropText::PageNotOurs, page));
        return ExitError;
    }
    std::optional<RunSummary> summary;
    const int status = Checked(ParseCheckOptions({"--no-report", "--html", page, "--", video}), &summary);
    Say("\n" + PlainVerdict(language, summary ? &*summary : nullptr));
    if (summary) {
        Say(DropMessage(language, DropText::PageIs, page));
        if (!OpenWithDefaultProgram(page)) Say(DropMessage(language, DropText::OpenItYourself, page));
    }
    return status;
}

// A folder or several files dropped: a batch with the default settings into a folder beside
// them, its index opened. The batch runs in the folder that holds them, so that the index
// names them as they are there.
int DroppedBatch(Language language, const std::vector<std::string>& items) {
    const std::string out = DroppedBatchFolder(items);
    if (!BatchFolderMayBeWritten(out)) {
        Say(DropMessage(language, DropText::FolderNotOurs, out));
        return ExitError;
    }
    std::vector<std::string> arguments = {"--out", out, "--"};
    const std::string folder = HoldingFolder(items[0]);
    bool here = !folder.empty();
    for (const std::string& item : items) here = here && HoldingFolder(item) == folder;
    here = here && SetCurrentDirectoryW(Wide(folder).c_str());
    for (const std::string& item : items) {
        arguments.push_back(here ? item.substr(folder.size() + (folder.back() == '\\' ? 0 : 1)) : item);
    }
    const int status = RunBatchCommandLine(arguments);
    const DropText verdict = status == ExitPass ? DropText::BatchPass
                             : status == ExitFail ? DropText::BatchFail
                                                  : DropText::BatchNotAllChecked;
    Say("\n" + DropMessage(language, verdict));
    const std::string index = out + "\\index.html";
    if (FactsOf(index).exists) {
        Say(DropMessage(language, DropText::IndexIs, index));
        if (!OpenWithDefaultProgram(index)) Say(DropMessage(language, DropText::OpenItYourself, index));
    }
    return status;
}

// What Explorer started the program with: one video, a folder or several files, or nothing
// (opened by itself). The window stays until a key is pressed.
int Dropped(const std::vector<std::string>& arguments) {
    const Language language = UserLanguage();
    SetConsoleTitleW(Wide("tambril-check" + (arguments.size() == 1 ? " — " + arguments[0] : std::string())).c_str());
    int status = ExitError;
    if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') {
        Say(DropMessage(language, DropText::WhatItDoes));
    } else if (arguments.size() > 1 || FactsOf(arguments[0]).folder) {
        status = DroppedBatch(language, arguments);
    } else {
        status = DroppedVideo(language, arguments[0]);
    }
    Say("\n" + DropMessage(language, DropText::PressAKey));
    WaitForKey();
    return status;
}

}  // namespace

// The arguments as the system has them, in UTF-16, made UTF-8 once (linked with -municode):
// through the ANSI code page a name it cannot spell would arrive as question marks.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
    // Explorer gives a program it starts a console of its own; a command prompt shares its own.
    return ConsoleIsOwn() ? Dropped(arguments) : Main(arguments);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
