#include "tools/tambril_check/files/output_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "tools/tambril_check/files/frame_pattern.h"
#include "tools/tambril_check/files/platform.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// ---- The temporaries now on disk, for the signal handler --------------------------------
// Fixed slots of fixed size: a handler may not allocate. A slot is filled before its file
// is created and emptied after the file is gone or renamed, with signals held back meanwhile.

constexpr int Slots = 64;
constexpr std::size_t SlotBytes = 4096;
char TemporaryNames[Slots][SlotBytes];
std::atomic<bool> SlotUsed[Slots];

// The hidden picture folder: its files are named 0, 1, 2, ... up to StagedCount.
char StagingFolder[SlotBytes];
std::atomic<bool> StagingUsed;
std::atomic<long> StagedCount;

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
        if (SlotUsed[i] && name == TemporaryNames[i]) SlotUsed[i] = false;
    }
}

// Async-signal-safe, as RemoveTemporaries below: plain system calls on fixed buffers.
void RemoveStaging() {
    if (!StagingUsed) return;
    char path[SlotBytes + 24];
    const std::size_t length = std::strlen(StagingFolder);
    std::memcpy(path, StagingFolder, length);
    path[length] = '/';
    for (long i = 0, n = StagedCount; i < n; ++i) {
        char digits[24];
        int d = 0;
        for (long v = i; d == 0 || v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
        for (int k = 0; k < d; ++k) path[length + 1 + k] = digits[d - 1 - k];
        path[length + 1 + d] = '\0';
        ::unlink(path);
    }
    ::rmdir(StagingFolder);
}

// ---- Paths ------------------------------------------------------------------------------

#ifdef _WIN32
constexpr const char* Separators = "/\\";
#else
constexpr const char* Separators = "/";
#endif

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(Separators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string LastPartOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(Separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Why(int error) { return std::strerror(error); }

// "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a descriptor this
// process already has open: writing them means writing that descriptor, where it stands.
int StandardStream(const std::string& path) {
    if (path == "-") return 1;
#ifndef _WIN32
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 9) continue;
        int n = 0;
        for (std::size_t i = length; i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') return -1;
            n = n * 10 + (path[i] - '0');
        }
        return n;
    }
#endif
    return -1;
}

#ifdef _WIN32
FileId IdOfHandle(HANDLE handle) {
    FileId id;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.shareable = GetFileType(handle) == FILE_TYPE_CHAR;
    }
    return id;
}

FileId IdOfPath(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileId id = IdOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return id;
}

bool Writable(const std::string& path) { return _access(path.c_str(), 2) == 0; }
bool FolderWritable(const std::string& path) { return _access(path.c_str(), 2) == 0; }

std::string FollowLinks(const std::string&, const std::string& path) { return path; }
#else
FileId IdOfStat(const struct stat& st) {
    FileId id;
    id.known = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.shareable = S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
    return id;
}

// As the effective user: what cp, or the shell's > would be allowed.
bool Writable(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }
bool FolderWritable(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Follows symbolic links hop by hop to the name that is no link (it may not exist), or to a
// standard stream's name.
std::string FollowLinks(const std::string& option, std::string path) {
    for (int hops = 0; hops <= 40; ++hops) {
        if (StandardStream(path) >= 0) return path;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[SlotBytes];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            throw OutputError(option + " " + path + ": cannot read the symbolic link");
        }
        const std::string next(link, static_cast<std::size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    throw OutputError(option + " " + path + ": too many levels of symbolic links");
}
#endif

FileId IdOfFolder(const std::string& option, const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        throw OutputError(option + ": the folder " + folder + (errno == ENOENT ? " does not exist" : ": " + Why(errno)));
    }
    if (!S_ISDIR(st.st_mode)) throw OutputError(option + ": " + folder + " is not a folder");
#ifdef _WIN32
    return IdOfPath(folder);
#else
    return IdOfStat(st);
#endif
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// A short name, so that a target name of up to 255 bytes still has a temporary beside it.
// ".tmp" for what is being written, ".old" for an earlier file kept while outputs go in.
std::string TemporaryNameIn(const std::string& folder, const char* suffix = "tmp") {
    static unsigned counter = 0;
    char name[48];
    std::snprintf(name, sizeof name, "/.tambril-%x-%x.%s", static_cast<unsigned>(ProcessId()), counter++, suffix);
    return folder + name;
}

#ifdef _WIN32
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#else
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
#endif

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;  // for the message
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A second name for an existing file: true when `kept` now names it too.
bool LinkTo(const std::string& existing, const std::string& kept) {
#ifdef _WIN32
    return CreateHardLinkA(kept.c_str(), existing.c_str(), nullptr) != 0;
#else
    return ::link(existing.c_str(), kept.c_str()) == 0;
#endif
}

bool Exists(const std::string& path) {
    struct stat st;
#ifdef _WIN32
    return ::stat(path.c_str(), &st) == 0;
#else
    return ::lstat(path.c_str(), &st) == 0;
#endif
}

bool RemoveFile(const std::string& path) {
#ifdef _WIN32
    return DeleteFileA(path.c_str()) != 0;
#else
    return ::unlink(path.c_str()) == 0;
#endif
}

// Asks the system to have a folder's entries (names just renamed into it) on the disk.
void SyncFolder(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#endif
}

// The replaced file's owner, group and mode on the new one. Where they cannot be kept,
// the target is not replaced.
bool KeepOwnerAndMode(int fd, const OutputTarget& target) {
#ifdef _WIN32
    (void)fd;
    (void)target;
    return true;
#else
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if ((st.st_uid != static_cast<uid_t>(target.owner) || st.st_gid != static_cast<gid_t>(target.group)) &&
        ::fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0) {
        return false;
    }
    return ::fchmod(fd, static_cast<mode_t>(target.mode & 07777)) == 0;
#endif
}

std::FILE* OpenStream(const OutputTarget& target) {
    if (target.descriptor == 1) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return stdout;
    }
#ifdef _WIN32
    const int fd = ::open(target.target.c_str(), O_WRONLY | O_BINARY);
#else
    // An open descriptor is shared, offset and all, as the shell's >&N shares it; a device
    // or FIFO is opened as the shell's > opens it, without truncating anything.
    const int fd = target.descriptor >= 0 ? ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3)
                                          : ::open(target.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) throw OutputError("cannot open " + target.path + " for " + target.option + ": " + Why(errno));
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        throw OutputError("cannot open " + target.path + ": " + Why(errno));
    }
    return file;
}

// Creates a new file in `folder` for writing, its name in `name`, with signals held back so
// that the handler knows the name from the moment the file exists. Throws OutputError.
std::FILE* CreateTemporary(const std::string& option, const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryNameIn(folder);
        SignalsHeld held;
        if (Remember(name) < 0) throw OutputError(option + ": too many temporary files at once");
        const int fd = ::open(name.c_str(), CreateFlags, 0666);
        if (fd < 0) {
            const int error = errno;
            Forget(name);
            if (error == EEXIST) continue;
            throw OutputError(option + ": cannot create a temporary file in " + folder + ": " + Why(error));
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            const int error = errno;
            ::close(fd);
            ::unlink(name.c_str());
            Forget(name);
            throw OutputError(option + ": cannot open " + name + ": " + Why(error));
        }
        return file;
    }
    throw OutputError(option + ": cannot create a temporary file in " + folder);
}

void WriteAll(std::FILE* file, const void* data, std::size_t size, const std::string& name) {
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        const int error = errno;
        throw OutputError("cannot write " + name + ": " + Why(error), error == EPIPE);
    }
}

void FinishFile(std::FILE* file, const std::string& name) {
    int error = 0;
    if (std::fflush(file) != 0) error = errno;
#ifndef _WIN32
    if (error == 0 && ::fsync(::fileno(file)) != 0 && errno != EINVAL) error = errno;
#endif
    if (std::fclose(file) != 0 && error == 0) error = errno;
    if (error != 0) throw OutputError("cannot write " + name + ": " + Why(error), error == EPIPE);
}

}  // namespace

// ---- Looking at a path ------------------------------------------------------------------

FileId IdOfOpenFile(int descriptor) {
#ifdef _WIN32
    return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
#else
    struct stat st;
    return ::fstat(descriptor, &st) == 0 ? IdOfStat(st) : FileId{};
#endif
}

FileId IdOfFolderOf(const std::string& option, const std::string& path) { return IdOfFolder(option, FolderOf(path)); }

FileLocation LocateFile(const std::string& path) {
    const std::string target = FollowLinks("", path);
    FileLocation location;
    location.name = LastPartOf(target);
    location.folder = IdOfFolder("", FolderOf(target));
    return location;
}

OutputTarget FindOutputTarget(const std::string& option, const std::string& path) {
    OutputTarget t;
    t.option = option;
    t.path = path;
    const std::string what = option + " " + path;
    t.target = FollowLinks(option, path);
    t.descriptor = StandardStream(t.target);
    if (t.descriptor >= 0) {
        t.kind = OutputTarget::Kind::Stream;
#ifdef _WIN32
        // Pipes and consoles have no file identity here; only whether the descriptor is open.
        const bool open = _get_osfhandle(t.descriptor) != -1;
#else
        const bool open = ::fcntl(t.descriptor, F_GETFD) != -1;
#endif
        if (!open) throw OutputError(what + ": descriptor " + std::to_string(t.descriptor) + " is not open");
        t.file = IdOfOpenFile(t.descriptor);
        return t;
    }
    t.name = LastPartOf(t.target);
    if (t.name.empty() || t.name == "." || t.name == "..") throw OutputError(what + " names a folder, not a file");

    struct stat st;
    if (::stat(t.target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw OutputError(what + " is a folder, not a file");
#ifdef _WIN32
        t.file = IdOfPath(t.target);
#else
        t.file = IdOfStat(st);
#endif
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO: written where it is, as a stream (a socket fails to open).
            t.kind = OutputTarget::Kind::Stream;
            if (!Writable(t.target)) throw OutputError(what + ": cannot write it: " + Why(errno));
            return t;
        }
        t.kind = OutputTarget::Kind::Replace;
        if (!Writable(t.target)) throw OutputError(what + " is not writable (" + Why(errno) + "); it stays as it is");
        t.mode = static_cast<unsigned>(st.st_mode);
#ifndef _WIN32
        t.owner = st.st_uid;
        t.group = st.st_gid;
#endif
    } else if (errno == ENOENT) {
        t.kind = OutputTarget::Kind::Create;
    } else {
        throw OutputError(what + ": " + Why(errno));
    }
    const std::string folder = FolderOf(t.target);
    t.folder = IdOfFolder(option, folder);
    if (!FolderWritable(folder)) {
        throw OutputError(what + ": cannot write in the folder " + folder + " (" + Why(errno) + ")");
    }
    return t;
}

// ---- One output -------------------------------------------------------------------------

OutputFile::OutputFile(const OutputTarget& target) : target_(target) {
    if (target.kind == OutputTarget::Kind::Stream) {
        file_ = OpenStream(target);
        ownsFile_ = file_ != stdout;
        return;
    }
    // Beside the target, so that the rename stays on one file system.
    file_ = CreateTemporary(target.option, FolderOf(target.target), temporary_);
    if (target.kind == OutputTarget::Kind::Replace && !KeepOwnerAndMode(::fileno(file_), target)) {
        const int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(temporary_.c_str());
        Forget(temporary_);
        throw OutputError(target.option + " " + target.path + ": cannot give the new file the owner and mode of " +
                          target.target + " (" + Why(error) + "); it stays as it is");
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
    if (file_ && ownsFile_) std::fclose(file_);
    if (!temporary_.empty()) {
        if (!installed_) ::unlink(temporary_.c_str());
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
    finished_ = true;
    if (!ownsFile_) {
        if (std::fflush(file_) != 0) Fail("write", errno);
        return;
    }
    std::FILE* const file = file_;
    file_ = nullptr;
    FinishFile(file, target_.path);
}

// ---- Putting outputs in place together ----------------------------------------------------

OutputInstaller::~OutputInstaller() {
    for (const Entry& e : entries_) {
        if (!e.kept.empty() && e.keptByLink) RemoveFile(e.kept);
    }
}

void OutputInstaller::Add(OutputFile& file) {
    file.Finish();
    if (file.IsStream()) return;
    Add(file.temporary_, file.target_, &file.installed_);
}

void OutputInstaller::Add(const std::string& temporary, const OutputTarget& target, bool* installed) {
    entries_.push_back(Entry{temporary, target, installed, "", false, false});
}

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
        e.done = true;
        *e.installed = true;
    }
    // All are in: the earlier files go.
    std::vector<std::string> folders;
    for (Entry& e : entries_) {
        if (!e.kept.empty()) RemoveFile(e.kept);
        e.kept.clear();
        const std::string folder = FolderOf(e.target.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) SyncFolder(folder);
}

// Back as it was, latest first: a new file in place goes (back over it comes the earlier
// one, where there was one); an earlier file kept aside returns.
void OutputInstaller::PutBack() {
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
        const std::string& target = e->target.target;
        if (e->done) {
            if (!e->kept.empty()) {
                RenameOver(e->kept, target);
            } else {
                RemoveFile(target);
            }
            *e->installed = false;
            e->done = false;
        } else if (!e->kept.empty()) {
            if (e->keptByLink) {
                RemoveFile(e->kept);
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
    StagedFile(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    ~StagedFile() override {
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
    if (StagingUsed) throw OutputError("--png: one picture folder at a time");
    for (int attempt = 0; attempt < 100 && staging_.empty(); ++attempt) {
        std::string name = TemporaryNameIn(folder);
        if (name.size() >= SlotBytes) throw OutputError("--png: the folder's name is too long: " + folder);
        SignalsHeld held;
        std::memcpy(StagingFolder, name.c_str(), name.size() + 1);
        StagedCount = 0;
        StagingUsed = true;
#ifdef _WIN32
        const int made = ::_mkdir(name.c_str());
#else
        const int made = ::mkdir(name.c_str(), 0700);
#endif
        if (made == 0) {
            staging_ = name;
        } else {
            const int error = errno;
            StagingUsed = false;
            if (error != EEXIST) throw OutputError("--png: cannot create a folder in " + folder + ": " + Why(error));
        }
    }
    if (staging_.empty()) throw OutputError("--png: cannot create a folder in " + folder);
}

PictureFiles::~PictureFiles() {
    current_.reset();
    if (staging_.empty()) return;
    // What is left of the hidden folder: every picture before Commit, the copied ones after.
    SignalsHeld held;
    RemoveStaging();
    StagingUsed = false;
}

ByteSink& PictureFiles::Begin(std::int64_t frame) {
    current_.reset();
    std::string name = staging_ + "/" + std::to_string(staged_.size());
    std::FILE* file = nullptr;
    {
        SignalsHeld held;
        StagedCount = static_cast<long>(staged_.size() + 1);
        const int fd = ::open(name.c_str(), CreateFlags, 0666);
        if (fd < 0 || !(file = ::fdopen(fd, "wb"))) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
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

void PictureFiles::Prepare(const FileId& input, OutputInstaller& installer) {
    current_.reset();
    // Every target is looked at before any picture is handed on.
    targets_.clear();
    targets_.reserve(staged_.size());
    for (const Staged& s : staged_) {
        OutputTarget t = FindOutputTarget("--png", FormatFramePattern(pattern_, s.frame));
        if (t.file == input) throw OutputError("--png: " + t.path + " is the input; no picture was written");
        targets_.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const OutputTarget& t = targets_[i];
        Staged& staged = staged_[i];
        if (t.kind != OutputTarget::Kind::Stream && t.folder == folder_) {
            if (t.kind == OutputTarget::Kind::Replace) {
                const int fd = ::open(staged.file.c_str(), O_RDONLY);
                const bool kept = fd >= 0 && KeepOwnerAndMode(fd, t);
                const int error = errno;
                if (fd >= 0) ::close(fd);
                if (!kept) throw OutputError("--png: cannot give " + t.path + " its owner and mode back: " + Why(error));
            }
            installer.Add(staged.file, t, &staged.installed);
            continue;
        }
        // A link out of the folder, or a stream: the bytes are copied there.
        std::FILE* in = std::fopen(staged.file.c_str(), "rb");
        if (!in) throw OutputError("cannot read " + staged.file + ": " + Why(errno));
        try {
            auto out = std::make_unique<OutputFile>(t);
            char buffer[1 << 16];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out->Write(buffer, n);
            installer.Add(*out);
            copies_.push_back(std::move(out));
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
    }
}

// ---- Signals ----------------------------------------------------------------------------

// The signal handler's (platform.h).
void RemoveTemporaries() {
    for (int i = 0; i < Slots; ++i) {
        if (SlotUsed[i]) ::unlink(TemporaryNames[i]);
    }
    RemoveStaging();
}
