// TAMBRIL — colour-range diagnostic filter.
// tambril-check: the filter's clip test over whole Y4M videos, with a report, a clip-view
// video and pictures. See README.md beside this file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "clip/clip_test.h"
#include "tools/tambril_check/check_run.h"
#include "tools/tambril_check/colour_choice.h"
#include "tools/tambril_check/frame_source.h"
#include "tools/tambril_check/options.h"
#include "tools/tambril_check/output_files.h"
#include "tools/tambril_check/png_output.h"
#include "tools/tambril_check/progress.h"
#include "tools/tambril_check/report.h"
#include "tools/tambril_check/y4m.h"

#ifndef TAMBRIL_VERSION
#error "the build defines TAMBRIL_VERSION"
#endif

namespace {

constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitError = 2;
constexpr int ExitReaderGone = 141;  // as a program that SIGPIPE ends: 128 + 13

void Complain(const std::string& message) { std::fprintf(stderr, "tambril-check: %s\n", message.c_str()); }

// The input, open, and what it is on disk.
struct Input {
    int fd = -1;
    std::unique_ptr<FileSource> source;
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
        input.fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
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
    return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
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

int Run(const CheckOptions& options) {
#if defined(_WIN32) && !defined(_WIN64)
    // The per-channel counts use the filter's reference decision, which computes in SSE2.
    if (!FindClipPath("reference")->available()) throw std::runtime_error("this program needs a CPU with SSE2");
#endif
    // Everything that will be read or written is looked at before the first byte is read.
    Input input;
    OpenInput(options.input, input);
    std::optional<OutputTarget> reportTarget, summaryTarget, videoTarget;
    std::vector<const OutputTarget*> targets;
    if (!options.noReport) {
        reportTarget = FindOutputTarget("--report", options.reportPath.empty() ? "-" : options.reportPath);
        targets.push_back(&*reportTarget);
    }
    if (!options.summaryPath.empty()) {
        summaryTarget = FindOutputTarget("--summary", options.summaryPath);
        targets.push_back(&*summaryTarget);
    }
    if (!options.outputPath.empty()) {
        videoTarget = FindOutputTarget("--output", options.outputPath);
        targets.push_back(&*videoTarget);
    }
    RefuseSameFiles(input, targets, options);

    Y4mFrameSource reader(*input.source);
    // The matrix and range, refused or questioned before any output is begun.
    const ColourChoice colour = ChooseColour(options.matrix, options.range, reader.Info());
    if (!colour.rangeMismatch.empty() && !options.quiet) Complain(colour.rangeMismatch);

    std::optional<OutputFile> report, summaryFile, video;
    std::unique_ptr<PictureFiles> pictures;
    if (reportTarget) report.emplace(*reportTarget);
    if (summaryTarget) summaryFile.emplace(*summaryTarget);
    if (videoTarget) video.emplace(*videoTarget);
    if (!options.pngPattern.empty()) pictures = std::make_unique<PictureFiles>(options.pngPattern);

    // Progress never shares the terminal with a report or video written to it.
    const bool stdoutCarriesOutput = (reportTarget && reportTarget->descriptor == 1) ||
                                     (videoTarget && videoTarget->descriptor == 1) ||
                                     (summaryTarget && summaryTarget->descriptor == 1);
    Progress progress(!options.quiet && isatty(2) && !(stdoutCarriesOutput && isatty(1)), input.source->Size());

    CheckOutputs outputs;
    outputs.report = report ? &*report : nullptr;
    outputs.video = video ? &*video : nullptr;
    outputs.pictures = pictures.get();
    const CheckResult result = RunCheck(options, reader, outputs, &progress);
    const RunSummary& summary = result.summary;
    progress.Stop();

    const ReportFormatter formatter(options.format, options.settings, reader.Format().frameRate,
                                    options.maxShareMicroPercent, result.colour);
    if (summaryFile) summaryFile->Write(formatter.SummaryJson(summary));
    {
        // Every output at once, or, after an early end, the report and the summary alone.
        // Streams are finished first: a reader that went away leaves no file committed.
        SignalsHeld held;
        std::vector<OutputFile*> files;
        if (summary.complete && video) files.push_back(&*video);
        if (report) files.push_back(&*report);
        if (summaryFile) files.push_back(&*summaryFile);
        for (OutputFile* f : files) {
            if (f->IsStream()) f->Commit();
        }
        if (summary.complete && pictures) pictures->Commit(input.file);
        for (OutputFile* f : files) {
            if (!f->IsStream()) f->Commit();
        }
    }

    if (!summary.complete) {
        Complain((options.input == "-" ? std::string("standard input") : options.input) + ": " + summary.error);
        if (!options.quiet) std::fprintf(stderr, "tambril-check: %s", formatter.SummaryText(summary).c_str());
        return ExitError;
    }
    if (!options.quiet) {
        for (const FrameRange& range : options.frames) {
            if (range.first >= summary.frames) {
                Complain("--frames: frame " + std::to_string(range.first) + " is past the last frame (" +
                         std::to_string(summary.frames - 1) + "); no picture of it");
            }
        }
        if (options.worst > result.worstPictured) {
            Complain("--worst " + std::to_string(options.worst) + ": only " + std::to_string(result.worstPictured) +
                     " frames have pixels out of range; pictured those");
        }
        std::fprintf(stderr, "tambril-check: %s", formatter.SummaryText(summary).c_str());
    }
    return summary.framesFailing > 0 ? ExitFail : ExitPass;
}

}  // namespace

int main(int argc, char** argv) {
    CheckOptions options;
    try {
        options = ParseCheckOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (!options.pngPattern.empty() && !PngAvailable()) {
            throw UsageError("this build of tambril-check writes no PNG pictures (--png, --frames, --worst); "
                             "use --output to get the clip view as video");
        }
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
    InstallSignalCleanup();
    try {
        return Run(options);
    } catch (const InputError& error) {
        Complain((options.input == "-" ? std::string("standard input") : options.input) + ": " + error.what());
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
