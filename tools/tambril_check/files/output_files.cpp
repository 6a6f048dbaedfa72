/*
 * Puts outputs in place so that a failed or interrupted run can leave earlier files as they were.
 * FindOutputTarget settles how a path is to be written, OutputFile writes to a temporary beside
 * the target, and OutputInstaller renames the finished temporaries together or puts the earlier
 * files back. PictureFiles gathers pictures in a hidden folder and hands them to the same
 * installer in Prepare. Streams are the exception: their bytes go straight out and cannot be taken
 * back. The static slots mirror what is on disk, so that RemoveTemporaries can delete it from a
 * signal handler.
 */
#include "tools/tambril_check/files/output_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "tools/tambril_check/files/frame_pattern.h"
#include "tools/tambril_check/files/platform.h"

namespace {

// ---- The temporaries now on disk, for the signal handler --------------------------------
// Fixed slots of fixed size: a handler may not allocate. A slot is filled before its file
// is created and emptied after the file is gone or renamed, with signals held back meanwhile.

constexpr int Slots = 64;
// Includes the terminating zero, so a name may have at most 4095 bytes.
constexpr std::size_t SlotBytes = 4096;
char TemporaryNames[Slots][SlotBytes];
// Tells the handler which names count; the text of a slot whose flag is down is ignored.
std::atomic<bool> SlotUsed[Slots];

// The hidden picture folder: its files are named 0, 1, 2, ... up to StagedCount.
char StagingFolder[SlotBytes];
std::atomic<bool> StagingUsed;
// Raised before a file is created, so the highest number may belong to a file that does not exist
// yet.
std::atomic<long> StagedCount;

// Returns the slot, or -1 if the name does not fit or all slots are taken. The flag goes up after
// the copy, so a used slot holds a whole name.
int Remember(const std::string& name) {
    if (name.size() >= SlotBytes) return -1;
    for (int i = 0; i < Slots; ++i) {
        if (!SlotUsed[i]) {
            std::memcpy(TemporaryNames[i], name.c_str(), name.size() + 1);
            SlotUsed[i] = true;
            return i;
        }
    }
    return -1;
}

void Forget(const std::string& name) {
    for (int i = 0; i < Slots; ++i) {
        // Only the flag changes. The old text stays until Remember fills the slot again.
        if (SlotUsed[i] && name == TemporaryNames[i]) SlotUsed[i] = false;
    }
}

// Async-signal-safe, as RemoveTemporaries below: plain system calls on fixed buffers.
void RemoveStaging() {
    if (!StagingUsed) return;
    // The extra 24 bytes hold the slash, up to 19 digits of a 64-bit count and the terminating
    // zero.
    char path[SlotBytes + 24];
    const std::size_t length = std::strlen(StagingFolder);
    std::memcpy(path, StagingFolder, length);
    path[length] = '/';
    for (long i = 0, n = StagedCount; i < n; ++i) {
        char digits[24];
        int d = 0;
        // The digits come out lowest first, 120 as 0, 2, 1, and the next loop turns them round.
        // The test of d gives the number 0 its one digit. The result must equal the std::to_string
        // name that PictureFiles::Begin uses.
        for (long v = i; d == 0 || v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
        for (int k = 0; k < d; ++k) path[length + 1 + k] = digits[d - 1 - k];
        path[length + 1 + d] = '\0';
        RemoveFile(path);
    }
    // The files go before the folder that holds them. Pictures already renamed into place are no
    // longer under these names and so are not touched.
    RemoveFolder(StagingFolder);
}

// ---- Paths ------------------------------------------------------------------------------

std::string LastPartOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(PathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Why(int error) { return std::strerror(error); }

FileId IdOfFolder(const std::string& option, const std::string& folder) {
    struct stat st;
    if (!StatOf(folder, st)) {
        throw OutputError(option + ": the folder " + folder + (errno == ENOENT ? " does not exist" : ": " + Why(errno)));
    }
    if (!S_ISDIR(st.st_mode)) throw OutputError(option + ": " + folder + " is not a folder");
    return IdOfFile(folder, st);
}

// A short name, so that a target name of up to 255 bytes still has a temporary beside it.
// ".tmp" for what is being written, ".old" for an earlier file kept while outputs go in.
std::string TemporaryNameIn(const std::string& folder, const char* suffix = "tmp") {
    // The process id keeps runs at the same time apart, the counter the names within one run: the
    // third name of process 0x1234 is ".tambril-1234-2" with its suffix.
    static unsigned counter = 0;
    char name[48];
    std::snprintf(name, sizeof name, "/.tambril-%x-%x.%s", static_cast<unsigned>(ProcessId()), counter++, suffix);
    return folder + name;
}

// A stream that writes `fd`; without one, `fd` is closed and errno says why.
std::FILE* StreamOf(int fd) {
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Closing the descriptor may change errno, and the callers build their message from it.
        const int error = errno;
        CloseDescriptor(fd);
        errno = error;
    }
    return file;
}

std::FILE* OpenStream(const OutputTarget& target) {
    if (target.descriptor == 1) return StandardOutput();
    const int fd = OpenStreamDescriptor(target);
    if (fd < 0) throw OutputError("cannot open " + target.path + " for " + target.option + ": " + Why(errno));
    std::FILE* file = StreamOf(fd);
    if (!file) throw OutputError("cannot open " + target.path + ": " + Why(errno));
    return file;
}

// Creates a new file in `folder` for writing, its name in `name`, with signals held back so
// that the handler knows the name from the moment the file exists. Throws OutputError.
std::FILE* CreateTemporary(const std::string& option, const std::string& folder, std::string& name) {
    // Only a name that already exists leads to another attempt, and the counter then gives a
    // different one. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryNameIn(folder);
        SignalsHeld held;
        if (Remember(name) < 0) throw OutputError(option + ": too many temporary files at once");
        const int fd = CreateNew(name);
        if (fd < 0) {
            // Saved first, since Forget and the building of the message may change errno.
            const int error = errno;
            Forget(name);
            if (error == EEXIST) continue;
            throw OutputError(option + ": cannot create a temporary file in " + folder + ": " + Why(error));
        }
        std::FILE* file = StreamOf(fd);
        if (!file) {
            const int error = errno;
            RemoveFile(name.c_str());
            Forget(name);
            throw OutputError(option + ": cannot open " + name + ": " + Why(error));
        }
        return file;
    }
    throw OutputError(option + ": cannot create a temporary file in " + folder);
}

void WriteAll(std::FILE* file, const void* data, std::size_t size, const std::string& name) {
    // On a closed pipe the error carries a flag, so that a caller can tell a reader that went away
    // from a real write failure.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        const int error = errno;
        throw OutputError("cannot write " + name + ": " + Why(error), error == EPIPE);
    }
}

// Flushes before the sync, because the sync covers only what has left the stdio buffer. The stream
// is closed whatever happened before, and the first error is the one reported.
void FinishFile(std::FILE* file, const std::string& name) {
    int error = 0;
    if (std::fflush(file) != 0) error = errno;
    if (error == 0 && !SyncFile(file)) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    if (error != 0) throw OutputError("cannot write " + name + ": " + Why(error), error == EPIPE);
}

}  // namespace

// ---- Looking at a path ------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    // "a.csv" gives ".", "/a.csv" gives "/" and "out/a.csv" gives "out".
    const std::size_t slash = path.find_last_of(PathSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

FileId IdOfFolderOf(const std::string& option, const std::string& path) { return IdOfFolder(option, FolderOf(path)); }

FileLocation LocateFile(const std::string& path) {
    // Links are followed first, so the folder and the name are those of the file itself and not of
    // a link to it.
    const std::string target = FollowLinks("", path);
    FileLocation location;
    location.name = LastPartOf(target);
    location.folder = IdOfFolder("", FolderOf(target));
    return location;
}

// Sorts the path into one of three kinds: Stream for an open descriptor, a device or a FIFO,
// Replace for a regular file that exists, Create for a name not yet in use. Everything that can be
// checked beforehand throws here, before an OutputFile is opened.
OutputTarget FindOutputTarget(const std::string& option, const std::string& path) {
    OutputTarget t;
    t.option = option;
    t.path = path;
    const std::string what = option + " " + path;
    t.target = FollowLinks(option, path);
    t.descriptor = StandardStream(t.target);
    // An open descriptor has no name or folder to check, so it returns before those tests.
    if (t.descriptor >= 0) {
        t.kind = OutputTarget::Kind::Stream;
        if (!DescriptorOpen(t.descriptor)) {
            throw OutputError(what + ": descriptor " + std::to_string(t.descriptor) + " is not open");
        }
        t.file = IdOfOpenFile(t.descriptor);
        return t;
    }
    t.name = LastPartOf(t.target);
    if (t.name.empty() || t.name == "." || t.name == "..") throw OutputError(what + " names a folder, not a file");

    struct stat st;
    if (StatOf(t.target, st)) {
        if (S_ISDIR(st.st_mode)) throw OutputError(what + " is a folder, not a file");
        t.file = IdOfFile(t.target, st);
        // No temporary is made beside a stream, so the folder's permissions do not matter and the
        // function returns early.
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO: written where it is, as a stream (a socket fails to open).
            t.kind = OutputTarget::Kind::Stream;
            if (!Writable(t.target)) throw OutputError(what + ": cannot write it: " + Why(errno));
            return t;
        }
        t.kind = OutputTarget::Kind::Replace;
        // A rename needs write permission only on the folder, on POSIX systems, and would replace
        // a read-only file. Hence the file itself is asked too.
        if (!Writable(t.target)) throw OutputError(what + " is not writable (" + Why(errno) + "); it stays as it is");
        // Kept for KeepOwnerAndMode, as the rename puts a new file in the place of the old one.
        t.mode = static_cast<unsigned>(st.st_mode);
        t.owner = st.st_uid;
        t.group = st.st_gid;
    } else if (errno == ENOENT) {
        // Only a missing file counts as new. Other failures, such as a folder that may not be
        // searched, are reported below.
        t.kind = OutputTarget::Kind::Create;
    } else {
        throw OutputError(what + ": " + Why(errno));
    }
    const std::string folder = FolderOf(t.target);
    t.folder = IdOfFolder(option, folder);
    // Needed for Create and Replace alike: the temporary is made in this folder and renamed there.
    if (!FolderWritable(folder)) {
        throw OutputError(what + ": cannot write in the folder " + folder + " (" + Why(errno) + ")");
    }
    return t;
}

// ---- One output -------------------------------------------------------------------------

OutputFile::OutputFile(const OutputTarget& target) : target_(target) {
    if (target.kind == OutputTarget::Kind::Stream) {
        file_ = OpenStream(target);
        // Standard output belongs to the process, so neither Finish nor the destructor may close
        // it.
        ownsFile_ = file_ != stdout;
        return;
    }
    // Beside the target, so that the rename stays on one file system.
    file_ = CreateTemporary(target.option, FolderOf(target.target), temporary_);
    if (target.kind == OutputTarget::Kind::Replace && !KeepOwnerAndMode(file_, target)) {
        // The destructor does not run for a constructor that throws, so the stream, the temporary
        // and its slot are given up by hand here.
        const int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        RemoveFile(temporary_.c_str());
        Forget(temporary_);
        throw OutputError(target.option + " " + target.path + ": cannot give the new file the owner and mode of " +
                          target.target + " (" + Why(error) + "); it stays as it is");
    }
    // The buffer has to be set before the first write to the stream; its size is 65536 bytes.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
    if (file_ && ownsFile_) std::fclose(file_);
    if (!temporary_.empty()) {
        // The installer sets installed_ through the pointer it was given. Without that the
        // temporary is still under its own name and is deleted, so an output that was not
        // installed leaves nothing behind.
        if (!installed_) RemoveFile(temporary_.c_str());
        Forget(temporary_);
    }
}

void OutputFile::Fail(const std::string& doing, int error) {
    throw OutputError("cannot " + doing + " " + (target_.descriptor == 1 ? std::string("standard output") : target_.path) +
                          ": " + Why(error),
                      error == EPIPE);
}

void OutputFile::Write(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) Fail("write", errno);
}

void OutputFile::Finish() {
    if (finished_) return;
    // Set before the work, so a Finish that threw is not tried again by a later call.
    finished_ = true;
    if (!ownsFile_) {
        if (std::fflush(file_) != 0) Fail("write", errno);
        return;
    }
    std::FILE* const file = file_;
    // Cleared before FinishFile, which closes the stream even when it throws; the destructor would
    // otherwise close it a second time.
    file_ = nullptr;
    FinishFile(file, target_.path);
}

// ---- Putting outputs in place together ----------------------------------------------------

OutputInstaller::~OutputInstaller() {
    for (const Entry& e : entries_) {
        // After InstallAll has finished or put things back, kept is empty and nothing happens
        // here. If it was left in some other way, an extra link can go, but a file that was moved
        // aside stays, as it may be the only copy.
        if (!e.kept.empty() && e.keptByLink) RemoveFile(e.kept.c_str());
    }
}

void OutputInstaller::Add(OutputFile& file) {
    // The contents must be complete and synced before the rename gives them the target's name.
    file.Finish();
    if (file.IsStream()) return;
    Add(file.temporary_, file.target_, &file.installed_);
}

void OutputInstaller::Add(const std::string& temporary, const OutputTarget& target, bool* installed) {
    // The entry keeps the pointer, so the flag's owner must stay where it is until InstallAll has
    // returned.
    entries_.push_back(Entry{temporary, target, installed, "", false, false});
}

// Works in two phases: first each earlier file is kept and the new one renamed over it, then the
// kept files are deleted. If the second of two renames fails, the first output is already in place
// and PutBack fetches its earlier file. Signals are held throughout, so the handler does not run
// in between.
void OutputInstaller::InstallAll() {
    SignalsHeld held;
    for (Entry& e : entries_) {
        const std::string& target = e.target.target;
        if (Exists(target)) {
            // Kept by a second link where the file system has them, so that the target names
            // the earlier file until the new one takes its place; else moved aside.
            e.kept = TemporaryNameIn(FolderOf(target), "old");
            e.keptByLink = LinkTo(target, e.kept);
            if (!e.keptByLink && !RenameOver(target, e.kept)) {
                const int error = errno;
                // Neither the link nor the rename worked, so no file has this name and PutBack
                // must not act on it.
                e.kept.clear();
                PutBack();
                throw OutputError("cannot keep " + e.target.path + " while the outputs go in: " + Why(error) +
                                  "; every output stays as it was");
            }
        }
        if (!RenameOver(e.temporary, target)) {
            const int error = errno;
            PutBack();
            throw OutputError("cannot rename the finished file to " + e.target.path + ": " + Why(error) +
                              "; every output stays as it was");
        }
        // From here on the target holds the new file. done tells PutBack so, and the installed
        // flag tells the owner that the temporary's name is gone.
        e.done = true;
        *e.installed = true;
    }
    // All are in: the earlier files go.
    std::vector<std::string> folders;
    // Past the point of return: with the first earlier file deleted, PutBack could no longer
    // restore them all.
    for (Entry& e : entries_) {
        if (!e.kept.empty()) RemoveFile(e.kept.c_str());
        e.kept.clear();
        const std::string folder = FolderOf(e.target.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // Syncing a folder makes the renames in it last; one call serves all outputs that share the
    // folder.
    for (const std::string& folder : folders) SyncFolder(folder);
}

// Back as it was, latest first: a new file in place goes (back over it comes the earlier
// one, where there was one); an earlier file kept aside returns.
void OutputInstaller::PutBack() {
    // The order matters when two outputs name the same target. The second then kept the first
    // one's new file, and only undoing it first lets the earliest file end up in place.
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
        const std::string& target = e->target.target;
        if (e->done) {
            if (!e->kept.empty()) {
                RenameOver(e->kept, target);
            } else {
                RemoveFile(target.c_str());
            }
            *e->installed = false;
            e->done = false;
        } else if (!e->kept.empty()) {
            if (e->keptByLink) {
                // The target still names the earlier file, so only the extra link goes. On POSIX,
                // renaming one link over another to the same file does nothing and would leave
                // both.
                RemoveFile(e->kept.c_str());
            } else {
                RenameOver(e->kept, target);
            }
        }
        e->kept.clear();
    }
}

// ---- Pictures ---------------------------------------------------------------------------

class PictureFiles::StagedFile : public ByteSink {
public:
    // The name is the picture's final one, for messages; the staged file itself is only called by
    // a number.
    StagedFile(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    ~StagedFile() override {
        // Reached with an open stream only if Finish was not called. Errors of this close are not
        // reported, so a picture has to go through End.
        if (file_) std::fclose(file_);
    }
    void Write(const void* data, std::size_t size) override { WriteAll(file_, data, size, name_); }
    void Finish() {
        std::FILE* const file = file_;
        file_ = nullptr;
        FinishFile(file, name_);
    }

private:
    std::FILE* file_;
    std::string name_;
};

PictureFiles::PictureFiles(const std::string& pattern) : pattern_(pattern) {
    // The number is in the file's name, so every picture lands in this one folder.
    const std::string folder = FolderOf(FormatFramePattern(pattern, 0));
    folder_ = IdOfFolder("--png", folder);
    if (!FolderWritable(folder)) throw OutputError("--png: cannot write in the folder " + folder + " (" + Why(errno) + ")");
    // The handler has a single buffer for the folder's name, so a second object would overwrite
    // the first one's.
    if (StagingUsed) throw OutputError("--png: one picture folder at a time");
    for (int attempt = 0; attempt < 100 && staging_.empty(); ++attempt) {
        std::string name = TemporaryNameIn(folder);
        // Checked before the copy into the fixed buffer, with room for the terminating zero.
        if (name.size() >= SlotBytes) throw OutputError("--png: the folder's name is too long: " + folder);
        SignalsHeld held;
        std::memcpy(StagingFolder, name.c_str(), name.size() + 1);
        StagedCount = 0;
        // The flag goes up last, when the name and the count are set, and before the folder is
        // made, so that it is known from the moment it exists.
        StagingUsed = true;
        if (MakeFolder(name)) {
            staging_ = name;
        } else {
            const int error = errno;
            // This run did not make the folder, so the handler must not empty it. If the name was
            // taken, the next attempt uses another.
            StagingUsed = false;
            if (error != EEXIST) throw OutputError("--png: cannot create a folder in " + folder + ": " + Why(error));
        }
    }
    if (staging_.empty()) throw OutputError("--png: cannot create a folder in " + folder);
}

PictureFiles::~PictureFiles() {
    // Closes a picture still being written before its file is deleted.
    current_.reset();
    if (staging_.empty()) return;
    // What is left of the hidden folder: every picture before Commit, the copied ones after.
    SignalsHeld held;
    // Removes staged pictures that have not been renamed, so this object must outlive the
    // installer's InstallAll.
    RemoveStaging();
    StagingUsed = false;
}

// The sink is valid until End or the next Begin, which destroys it.
ByteSink& PictureFiles::Begin(std::int64_t frame) {
    current_.reset();
    std::string name = staging_ + "/" + std::to_string(staged_.size());
    std::FILE* file = nullptr;
    {
        SignalsHeld held;
        // Files are numbered from 0, so the third picture is "2" and the count becomes 3 before it
        // is created. If the creation fails half way, the file is still within the count and goes
        // with the folder.
        StagedCount = static_cast<long>(staged_.size() + 1);
        const int fd = CreateNew(name);
        if (fd < 0 || !(file = StreamOf(fd))) {
            const int error = errno;
            throw OutputError("cannot create a picture in " + staging_ + ": " + Why(error));
        }
    }
    staged_.push_back(Staged{frame, name});
    current_ = std::make_unique<StagedFile>(file, FormatFramePattern(pattern_, frame));
    return *current_;
}

void PictureFiles::End() {
    if (current_) current_->Finish();
    current_.reset();
}

// Call it after the last End and before InstallAll. Only the pictures staged by now are handed on,
// and the installer holds pointers to their installed flags.
void PictureFiles::Prepare(const FileId& input, OutputInstaller& installer) {
    current_.reset();
    // Every target is looked at before any picture is handed on.
    targets_.clear();
    targets_.reserve(staged_.size());
    for (const Staged& s : staged_) {
        OutputTarget t = FindOutputTarget("--png", FormatFramePattern(pattern_, s.frame));
        // A pattern can produce the input's own name for some frame. The ids are compared, so a
        // different spelling or a link does not hide it.
        if (t.file == input) throw OutputError("--png: " + t.path + " is the input; no picture was written");
        targets_.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const OutputTarget& t = targets_[i];
        Staged& staged = staged_[i];
        // A rename is enough only where the target, with links followed, lies in the folder that
        // holds the staging folder. The ids decide, not the spelling of the paths.
        if (t.kind != OutputTarget::Kind::Stream && t.folder == folder_) {
            // The staged file was created before its target was looked at, so it takes on the
            // earlier file's owner and mode only now.
            if (t.kind == OutputTarget::Kind::Replace) {
                std::FILE* file = OpenForReading(staged.file);
                const bool kept = file && KeepOwnerAndMode(file, t);
                const int error = errno;
                if (file) std::fclose(file);
                if (!kept) throw OutputError("--png: cannot give " + t.path + " its owner and mode back: " + Why(error));
            }
            installer.Add(staged.file, t, &staged.installed);
            continue;
        }
        // A link out of the folder, or a stream: the bytes are copied there.
        std::FILE* in = OpenForReading(staged.file);
        if (!in) throw OutputError("cannot read " + staged.file + ": " + Why(errno));
        try {
            // For a target elsewhere this makes a second temporary in that folder, so the final
            // step is again a rename within one folder. A stream receives its bytes right here,
            // before InstallAll.
            auto out = std::make_unique<OutputFile>(t);
            char buffer[1 << 16];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out->Write(buffer, n);
            installer.Add(*out);
            // Kept alive because the installer points at its installed flag. Moving the unique_ptr
            // leaves the OutputFile at the same address.
            copies_.push_back(std::move(out));
        } catch (...) {
            // A plain FILE pointer has no destructor, so it is closed on this way out too.
            std::fclose(in);
            throw;
        }
        std::fclose(in);
    }
}

// ---- Signals ----------------------------------------------------------------------------

namespace {
std::atomic<void (*)()> SignalHook{nullptr};
}  // namespace

// Null takes the hook off again.
void SetSignalHook(void (*hook)()) { SignalHook = hook; }

// The signal handler's (platform.h).
void RemoveTemporaries() {
    // The hook runs before the temporaries are deleted. It is loaded once, so the pointer tested
    // is the one called.
    if (void (*hook)() = SignalHook) hook();
    for (int i = 0; i < Slots; ++i) {
        if (SlotUsed[i]) RemoveFile(TemporaryNames[i]);
    }
    RemoveStaging();
}
