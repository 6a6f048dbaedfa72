// Many files checked in one run, by worker processes of this program.
#include "tools/tambril_check/batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch_index.h"
#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/batch/batch_result.h"
#include "tools/tambril_check/batch/batch_shards.h"
#include "tools/tambril_check/batch/batch_thumbnail.h"
#include "tools/tambril_check/batch/batch_worker.h"
#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/files/platform.h"
#include "tools/tambril_check/input/new_threads.h"
#include "tools/tambril_check/report/report.h"

namespace {

using Clock = std::chrono::steady_clock;

// A folder of ours and all in it, or a file of ours.
void RemoveTree(const std::string& path) {
    if (!FactsOf(path).folder) {
        RemoveFile(path.c_str());
        return;
    }
    std::vector<FolderEntry> entries;
    try {
        entries = FolderEntries(path);
    } catch (const InputError&) {
        return;
    }
    for (const FolderEntry& e : entries) {
        const std::string inside = Under(path, e.name);
        if (!e.link && FactsOf(inside).folder) {
            RemoveTree(inside);
        } else {
            RemoveFile(inside.c_str());
        }
    }
    RemoveFolder(path.c_str());
}

// Work folders are named "<process>-<run>-<number>" (and workers' logs "<process>-<run>-w<number>"),
// the run a number of its start time:
// those of a batch that no longer runs (one cut by a signal, or killed) are removed, also
// one whose process number this run has been given again (Wine hands out small numbers
// again soon), and at the end this run's own that could not be removed when their check
// ended (Windows may close the child's handles a little later). Another batch's, running
// beside this one on the same DIR, stay.
void RemoveStaleWork(const std::string& workRoot, const std::string& run, bool ownToo = false) {
    std::vector<FolderEntry> entries;
    try {
        entries = FolderEntries(workRoot);
    } catch (const InputError&) {
        return;
    }
    for (const FolderEntry& e : entries) {
        const std::size_t dash = e.name.find('-');
        const std::size_t second = dash == std::string::npos ? dash : e.name.find('-', dash + 1);
        if (second == std::string::npos || dash == 0 || dash > 9) continue;
        int pid = 0;
        bool digits = true;
        for (std::size_t i = 0; i < dash; ++i) {
            digits = digits && e.name[i] >= '0' && e.name[i] <= '9';
            pid = pid * 10 + (e.name[i] - '0');
        }
        if (!digits) continue;
        const bool ours = pid == ProcessId();
        if ((ours && (ownToo || e.name.substr(dash + 1, second - dash - 1) != run)) || (!ours && !ProcessRunning(pid))) {
            RemoveTree(Under(workRoot, e.name));
        }
    }
}

// What the check said last on standard error, without the program's name: why a file could
// not be checked.
std::string LastLine(const std::string& log) {
    std::size_t end = log.size();
    while (end > 0 && (log[end - 1] == '\n' || log[end - 1] == '\r')) --end;
    const std::size_t start = log.rfind('\n', end == 0 ? 0 : end - 1);
    std::string line = log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    const std::string prefix = "tambril-check: ";
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    return line;
}

class Batch {
public:
    explicit Batch(const BatchRequest& request) : r_(request) {}

    int Run() {
        Prepare();
        std::vector<std::size_t> toCheck;
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            if (!TakeCurrent(i)) toCheck.push_back(i);
        }
        for (std::size_t i : toCheck) totalBytes_ += entries_[i].result.input.size;
        upToDate_ = inputs_.size() - toCheck.size();
        done_ = upToDate_;
        try {
            RunChecks(toCheck);
        } catch (...) {
            for (std::unique_ptr<Worker>& w : workers_) {
                StopChild(w->process.child);
                ForgetChild(w->process.child);
                Retire(*w);
                if (w->job) RemoveTree(w->job->work);
            }
            throw;
        }
        ClearProgress();
        RemoveStaleWork(workRoot_, run_, true);
        return r_.shards > 0 ? EndShard() : WriteIndex();
    }

private:
    struct Job {
        std::size_t entry;
        std::string work;  // its work folder
    };
    // A worker process (batch_worker.h) and the thread that reads its replies.
    struct Worker {
        std::string log;  // its own messages, before and between its files'
        WorkerProcess process;
        std::thread reader;
        std::optional<Job> job;  // the file it checks now
    };
    // What a reader saw: a reply (the exit status of the worker's file), or the end of its
    // output: the worker has ended, or is ending.
    struct Event {
        Worker* worker;
        bool ended;
        int status;
    };

    void Tell(const std::string& text) {
        if (r_.tell) r_.tell(text);
    }

    void Prepare() {
        if (!MakeFolders(r_.out)) throw OutputError("--out " + r_.out + ": cannot make the folder: " + std::strerror(errno));
        const FileFacts out = FactsOf(r_.out);
        if (!out.folder) throw OutputError("--out " + r_.out + ": not a folder");
        filesRoot_ = Under(r_.out, "files");
        // One folder for each machine: DIR may be on a shared folder that batches on several
        // machines write into, and whether a work folder's process still runs can be asked
        // only on the machine that started it.
        const std::string host = ResultKey(HostName());
        workRoot_ = Under(Under(r_.out, ".work"), host.empty() ? "%2E" : host);
        if (!MakeFolders(filesRoot_) || !MakeFolders(workRoot_)) {
            throw OutputError("--out " + r_.out + ": cannot make folders in it: " + std::strerror(errno));
        }
        run_ = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count());
        RemoveStaleWork(workRoot_, run_);
        program_ = OwnProgramPath();
        inputs_ = CollectInputs(r_.inputs, r_.list, r_.choice, out.id);
        if (r_.shards > 0) TakeShard();
        entries_.resize(inputs_.size());
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            const FileFacts facts = FactsOf(inputs_[i].path);
            if (facts.id.known) inputIds_.push_back(facts.id);
        }
    }

    // This part's inputs alone, and their list in DIR/shards, in place before any is checked:
    // --merge then knows them even when this part never ends.
    void TakeShard() {
        std::vector<std::string> paths;
        std::vector<std::uint64_t> sizes;
        std::vector<FileId> ids;  // of every part's inputs: the list is none of them
        for (const BatchInput& in : inputs_) {
            const FileFacts facts = FactsOf(in.path);
            paths.push_back(in.path);
            sizes.push_back(in.refused.empty() ? facts.size : 0);
            if (facts.id.known) ids.push_back(facts.id);
        }
        const std::vector<int> parts = ShardParts(paths, sizes, r_.shards);
        ShardList list;
        list.shard = r_.shard;
        list.shards = r_.shards;
        list.toolVersion = r_.toolVersion;
        list.settings = r_.checkArguments;
        list.checkSettings = r_.checkSettings;
        list.host = HostName();
        list.filesInAll = inputs_.size();
        std::vector<BatchInput> mine;
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            if (parts[i] != r_.shard) continue;
            list.inputs.push_back({inputs_[i].path, inputs_[i].key});
            mine.push_back(std::move(inputs_[i]));
        }
        inputs_ = std::move(mine);
        const std::string folder = Under(r_.out, "shards");
        if (!MakeFolders(folder)) throw OutputError(folder + ": cannot make the folder: " + std::strerror(errno));
        const OutputTarget target = FindOutputTarget("--out", Under(folder, ShardListName(r_.shard, r_.shards)));
        RefuseInput(target, ids);
        OutputFile file(target);
        file.Write(ShardListJson(list));
        file.Finish();
        OutputInstaller installer;
        installer.Add(file);
        installer.InstallAll();
    }

    // A part writes no index: the other parts' results are not all there yet.
    int EndShard() {
        std::vector<IndexEntry> entries = entries_;
        const int status = BatchExitStatus(entries);
        if (!r_.quiet) {
            Tell("tambril-check: part " + std::to_string(r_.shard) + " of " + std::to_string(r_.shards) + ", " +
                 std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") + CountsText(entries) + "; " +
                 std::to_string(checked_) + " checked now, " + std::to_string(upToDate_) +
                 " up to date; the index: tambril-check --merge " + r_.out + "\n");
        }
        return status;
    }

    std::string ResultPath(std::size_t i, const char* end) const { return Under(filesRoot_, inputs_[i].key + end); }

    // The input as it is now, with its earlier result if that is current.
    bool TakeCurrent(std::size_t i) {
        const BatchInput& in = inputs_[i];
        IndexEntry& e = entries_[i];
        e.key = in.key;
        FileResult& now = e.result;
        now.input.path = in.path;
        now.input.folder = in.folder;
        now.input.relative = in.relative;
        now.settings = r_.checkArguments;
        now.checkSettings = r_.checkSettings;
        now.toolVersion = r_.toolVersion;
        const FileFacts facts = FactsOf(in.path);
        std::string why = facts.why;
        if (facts.exists) {
            now.input.size = facts.size;
            now.input.modifiedNs = facts.modifiedNs;
        }
        if (facts.regular && in.refused.empty() && !Fingerprint(in.path, facts.size, now.input.fingerprint, why)) {
            now.reason = "cannot be read: " + why;
        }
        if (!in.refused.empty()) now.reason = in.refused;
        if (!facts.exists) now.reason = "cannot open: " + why;
        if (r_.force) return false;
        std::string text;
        FileResult old;
        if (!ReadWholeFile(ResultPath(i, ".json"), text) || !ReadResult(text, old)) return false;
        const bool same = old.input.path == now.input.path && old.input.size == now.input.size &&
                          old.input.modifiedNs == now.input.modifiedNs && old.input.fingerprint == now.input.fingerprint &&
                          old.checkSettings == now.checkSettings && old.toolVersion == now.toolVersion &&
                          (!old.page || FactsOf(ResultPath(i, ".html")).regular);
        if (!same) return false;
        now = std::move(old);
        return true;
    }

    std::vector<std::string> ChildArguments(std::size_t i, const std::string& work, int threads) const {
        std::vector<std::string> a = r_.checkArguments;
        const bool threadsGiven = std::any_of(a.begin(), a.end(), [](const std::string& s) {
            return s == "--threads" || s.compare(0, 10, "--threads=") == 0;
        });
        if (!threadsGiven) {
            a.push_back("--threads");
            a.push_back(std::to_string(threads));
        }
        for (const char* s : {"-q", "--no-report", "--summary"}) a.push_back(s);
        a.push_back(Under(work, "summary.json"));
        a.push_back("--html");
        a.push_back(Under(work, "page.html"));
        a.push_back("--");
        a.push_back(inputs_[i].path == "-" ? "./-" : inputs_[i].path);  // a file named "-", not standard input
        return a;
    }

    // The files to check, `jobs` at a time: each handed to a worker that has none, a worker
    // started while fewer than `jobs` run. A worker that ends (a file brought it down) takes
    // its file's check with it, and the next file goes to a new one.
    void RunChecks(const std::vector<std::size_t>& toCheck) {
        const int jobs = std::clamp(r_.jobs > 0 ? r_.jobs : DefaultJobs(), 1, MaxJobs);
        std::size_t next = 0;
        start_ = Clock::now();
        Clock::time_point drawn = start_ - std::chrono::seconds(1);
        for (;;) {
            while (next < toCheck.size()) {
                const std::size_t i = toCheck[next];
                if (!entries_[i].result.reason.empty()) {
                    ++next;
                    Finish(i, nullptr);  // nothing the check could open
                    continue;
                }
                Worker* idle = nullptr;
                for (std::unique_ptr<Worker>& w : workers_) {
                    if (!w->job && !idle) idle = w.get();
                }
                if (!idle && workers_.size() < static_cast<std::size_t>(jobs)) idle = StartWorkerProcess();
                if (!idle) break;
                ++next;
                Give(*idle, i, std::min<std::size_t>(jobs, Busy() + 1 + (toCheck.size() - next)));
            }
            if (Busy() == 0) break;
            std::optional<Event> event = NextEvent(std::chrono::milliseconds(250));
            if (event) Handle(*event);
            if (terminal_ && Clock::now() - drawn >= std::chrono::milliseconds(250)) {
                DrawProgress();
                drawn = Clock::now();
            }
        }
        for (std::unique_ptr<Worker>& w : workers_) ClosePipe(w->process.requests);  // each ends at that
        while (!workers_.empty()) {
            std::optional<Event> event = NextEvent(std::chrono::milliseconds(250));
            if (event) Handle(*event);
        }
    }

    std::size_t Busy() const {
        std::size_t n = 0;
        for (const std::unique_ptr<Worker>& w : workers_) n += w->job ? 1 : 0;
        return n;
    }

    Worker* StartWorkerProcess() {
        const std::string log = Under(workRoot_, std::to_string(ProcessId()) + "-" + run_ + "-w" + std::to_string(workCount_++));
        auto w = std::make_unique<Worker>();
        w->log = log;
        w->process = StartWorker(program_, {BatchWorkerArgument}, log);
        RememberChild(w->process.child);
        Worker* worker = w.get();
        {
            const NoSignalsForNewThreads quiet;  // the batch's own thread takes the signals
            worker->reader = std::thread([this, worker] { ReadReplies(*worker); });
        }
        workers_.push_back(std::move(w));
        return worker;
    }

    // The reader's thread: each line of the worker's output an event, then its end.
    void ReadReplies(Worker& w) {
        std::string line;
        char buffer[256];
        for (;;) {
            const long got = ReadPipe(w.process.replies, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long k = 0; k < got; ++k) {
                if (buffer[k] != '\n') {
                    line += buffer[k];
                    continue;
                }
                int status = 0;
                for (const char c : line) status = c >= '0' && c <= '9' && status < 1000 ? status * 10 + (c - '0') : 1000;
                Post({&w, false, line.empty() ? 1000 : status});
                line.clear();
            }
        }
        Post({&w, true, 0});
    }

    void Post(const Event& event) {
        {
            const std::lock_guard<std::mutex> hold(eventsLock_);
            events_.push_back(event);
        }
        eventSignal_.notify_one();
    }

    std::optional<Event> NextEvent(std::chrono::milliseconds most) {
        std::unique_lock<std::mutex> hold(eventsLock_);
        if (!eventSignal_.wait_for(hold, most, [this] { return !events_.empty(); })) return std::nullopt;
        const Event event = events_.front();
        events_.pop_front();
        return event;
    }

    // The file `i` to worker `w`, whose decoder takes its share of the CPUs among the files
    // that will be checked at once (all of them, for a long file the CPUs are idle for).
    void Give(Worker& w, std::size_t i, std::size_t atOnce) {
        const std::string work =
            Under(workRoot_, std::to_string(ProcessId()) + "-" + run_ + "-" + std::to_string(workCount_++));
        if (!MakeFolder(work)) throw OutputError(work + ": cannot make the work folder: " + std::strerror(errno));
        const int threads = std::max(1, CpuCount() / static_cast<int>(std::max<std::size_t>(atOnce, 1)));
        w.job = Job{i, work};
        // A worker gone already is seen by its reader, which ends its file's check as it ends.
        WritePipe(w.process.requests, WorkerRequest(Under(work, "messages.txt"), ChildArguments(i, work, threads)));
    }

    void Handle(const Event& event) {
        Worker& w = *event.worker;
        if (!event.ended) {
            if (!w.job) return;  // nothing was asked of it
            const Job job = *w.job;
            w.job.reset();
            ChildEnd end;
            end.status = event.status;
            Finish(job.entry, &end, job.work);
            return;
        }
        ForgetChild(w.process.child);  // before its number can be another's
        const ChildEnd end = WaitForChild(w.process.child);
        Retire(w);
        const std::optional<Job> job = w.job;
        for (auto k = workers_.begin(); k != workers_.end(); ++k) {
            if (k->get() == &w) {
                workers_.erase(k);
                break;
            }
        }
        // What ended the worker ended its file's check.
        if (job) Finish(job->entry, &end, job->work);
    }

    // The worker's pipes closed and its reader joined; its process has ended or been ended.
    void Retire(Worker& w) {
        ClosePipe(w.process.requests);
        if (w.reader.joinable()) w.reader.join();
        ClosePipe(w.process.replies);
        RemoveFile(w.log.c_str());
    }

    // A file's check is over (`end` null: it was never run): its result, whole, in place.
    void Finish(std::size_t i, const ChildEnd* end, const std::string& work = "") {
        FileResult& r = entries_[i].result;
        bool keep = true;  // a check a signal ended is not kept: the next run tries again
        if (end != nullptr) {
            std::string log, summary;
            ReadWholeFile(Under(work, "messages.txt"), log);
            r.exitStatus = end->signal ? 128 + end->signal : end->status;
            if (ReadWholeFile(Under(work, "summary.json"), summary) && ParseJson(summary, r.summary)) {
                r.summaryJson = summary;
                r.verdict = FileVerdictOf(r.summary, r.exitStatus);
                if (r.verdict == FileVerdict::Incomplete) r.reason = r.summary["error"].String();
                r.page = FactsOf(Under(work, "page.html")).regular;
                // The small picture from the page's picture of the worst frame (480 pixels
                // wide), not from one of the whole frame: the check makes none, and the batch,
                // which handles each file's end in turn, reads one far smaller.
                std::string page;
                if (!r.summary["worst_frame"].IsNull() && r.verdict != FileVerdict::Incomplete &&
                    ReadWholeFile(Under(work, "page.html"), page)) {
                    const std::string png = PageOverlay(page, r.summary["worst_frame"].text);
                    if (!png.empty()) r.thumbnail = ShrinkPng(png, IndexThumbnailWidth);
                }
            } else {
                r.verdict = FileVerdict::NotChecked;
                r.reason = LastLine(log);
                // The check names its input first; the index names it already.
                const std::string named = r.input.path + ": ";
                if (r.reason.compare(0, named.size(), named) == 0) r.reason.erase(0, named.size());
                if (end->signal) {
                    r.reason = "the check ended on signal " + std::to_string(end->signal) + (r.reason.empty() ? "" : ": " + r.reason);
                    keep = false;
                } else if (end->status > 2) {
                    r.reason = "the check ended with status " + std::to_string(end->status) + (r.reason.empty() ? "" : ": " + r.reason);
                    keep = false;
                }
                if (r.reason.empty()) r.reason = "the check said nothing";
            }
        } else {
            r.verdict = FileVerdict::NotChecked;
        }
        if (keep) Commit(i, work);
        if (!work.empty()) RemoveTree(work);
        ++done_;
        ++checked_;
        doneBytes_ += r.input.size;
        if (!r.summary.IsNull()) frames_ += r.summary["frames"].Integer();
        if (!r_.quiet && !terminal_) Tell(FileLine(r));
    }

    void Commit(std::size_t i, const std::string& work) {
        const FileResult& r = entries_[i].result;
        const std::string json = ResultPath(i, ".json");
        if (!MakeFolders(FolderOf(json))) throw OutputError(FolderOf(json) + ": cannot make the folder: " + std::strerror(errno));
        OutputInstaller installer;
        bool pageIn = false;
        if (r.page) {
            const OutputTarget page = FindOutputTarget("--out", ResultPath(i, ".html"));
            RefuseInput(page, inputIds_);
            installer.Add(Under(work, "page.html"), page, &pageIn);
        }
        const OutputTarget target = FindOutputTarget("--out", json);
        RefuseInput(target, inputIds_);
        OutputFile file(target);
        file.Write(ResultJson(r));
        file.Finish();
        // The page first: a result is never in place before the page it names.
        installer.Add(file);
        installer.InstallAll();
    }

    std::string FileLine(const FileResult& r) const {
        std::string line = "tambril-check: [" + std::to_string(done_) + "/" + std::to_string(inputs_.size()) + "] " +
                           FileVerdictName(r.verdict) + ": " + r.input.path;
        if (!r.summary.IsNull()) {
            line += " (" + std::to_string(r.summary["frames"].Integer()) + " frames, " +
                    std::to_string(r.summary["frames_failing"].Integer()) + " failing";
            if (!r.summary["worst_frame"].IsNull()) {
                line += ", worst " + r.summary["worst_frame"].text + " at " + r.summary["worst_share_percent"].text + "%";
            }
            line += ")";
        }
        if (!r.reason.empty()) line += ": " + r.reason;
        return line + "\n";
    }

    void DrawProgress() {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        char text[200];
        const double fps = seconds > 0 ? static_cast<double>(frames_) / seconds : 0;
        int n = std::snprintf(text, sizeof text, "tambril-check: %zu of %zu files, %lld frames, %.1f fps", done_,
                              inputs_.size(), static_cast<long long>(frames_), fps);
        if (doneBytes_ > 0 && totalBytes_ > doneBytes_ && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
            const double left = seconds * static_cast<double>(totalBytes_ - doneBytes_) / static_cast<double>(doneBytes_);
            std::snprintf(text + n, sizeof text - n, ", %s left", DurationText(left).c_str());
        }
        std::string line = text;
        const std::size_t width = line.size();
        if (shown_ > width) line += std::string(shown_ - width, ' ');
        shown_ = width;
        Tell("\r" + line);
    }

    void ClearProgress() {
        if (shown_ > 0) Tell("\r" + std::string(shown_, ' ') + "\r");
        shown_ = 0;
    }

    int WriteIndex() {
        std::vector<IndexEntry> entries = entries_;
        SortForIndex(entries);
        InstallIndex(r_.out, entries, r_.checkArguments, r_.toolVersion, inputIds_);
        if (!r_.quiet) {
            Tell("tambril-check: " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") +
                 CountsText(entries) + "; " + std::to_string(checked_) + " checked now, " + std::to_string(upToDate_) +
                 " up to date; index: " + Under(r_.out, "index.html") + "\n");
        }
        return BatchExitStatus(entries);
    }

    const BatchRequest& r_;
    const bool terminal_ = !r_.quiet && StandardErrorIsTerminal();
    std::string program_, filesRoot_, workRoot_;
    std::string run_;  // this run's part of its work folders' names
    std::vector<BatchInput> inputs_;
    std::vector<IndexEntry> entries_;
    std::vector<FileId> inputIds_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex eventsLock_;
    std::condition_variable eventSignal_;
    std::deque<Event> events_;
    long workCount_ = 0;
    std::size_t upToDate_ = 0, checked_ = 0, done_ = 0, shown_ = 0;
    std::uint64_t totalBytes_ = 0, doneBytes_ = 0;
    std::int64_t frames_ = 0;
    Clock::time_point start_;
};

}  // namespace

int DefaultJobs() { return std::clamp(CpuCount(), 1, MostDefaultJobs); }

int RunBatch(const BatchRequest& request) { return Batch(request).Run(); }
