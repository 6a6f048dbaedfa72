// The output files' system calls on POSIX systems.
#include "tools/tambril_check/files/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "tools/tambril_check/base/errors.h"

const char PathSeparators[] = "/";

namespace {

FileId IdOfStat(const struct stat& st) {
    FileId id;
    id.known = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.shareable = S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
    return id;
}

// Every signal whose default action ends the process (SIGPIPE aside: it is ignored).
constexpr int TerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                      SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU,
                                      SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
                                      SIGSTKFLT,
#endif
};

sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : TerminatingSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaries();
    // End by the same signal, so that the parent sees what ended us.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal);
}

thread_local int HeldDepth = 0;
thread_local sigset_t HeldBefore;

}  // namespace

// ---- Paths ------------------------------------------------------------------------------

// "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a descriptor this
// process already has open: writing them means writing that descriptor, where it stands.
int StandardStream(const std::string& path) {
    if (path == "-") return 1;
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
    return -1;
}

// Follows symbolic links hop by hop to the name that is no link (it may not exist), or to a
// standard stream's name.
std::string FollowLinks(const std::string& option, std::string path) {
    for (int hops = 0; hops <= 40; ++hops) {
        if (StandardStream(path) >= 0) return path;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            throw OutputError(option + " " + path + ": cannot read the symbolic link");
        }
        const std::string next(link, static_cast<std::size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    throw OutputError(option + " " + path + ": too many levels of symbolic links");
}

FileId IdOfFile(const std::string&, const struct stat& st) { return IdOfStat(st); }

FileId IdOfOpenFile(int descriptor) {
    struct stat st;
    return ::fstat(descriptor, &st) == 0 ? IdOfStat(st) : FileId{};
}

bool DescriptorOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// As the effective user: what cp, or the shell's > would be allowed.
bool Writable(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }
bool FolderWritable(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool StatOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// ---- Files ------------------------------------------------------------------------------

int ProcessId() { return static_cast<int>(::getpid()); }

int CreateNew(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

void CloseDescriptor(int descriptor) { ::close(descriptor); }

std::FILE* StandardOutput() { return stdout; }

// An open descriptor is shared, offset and all, as the shell's >&N shares it; a device or
// FIFO is opened as the shell's > opens it, without truncating anything.
int OpenStreamDescriptor(const OutputTarget& target) {
    return target.descriptor >= 0 ? ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3)
                                  : ::open(target.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool KeepOwnerAndMode(std::FILE* file, const OutputTarget& target) {
    const int fd = ::fileno(file);
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if ((st.st_uid != static_cast<uid_t>(target.owner) || st.st_gid != static_cast<gid_t>(target.group)) &&
        ::fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0) {
        return false;
    }
    return ::fchmod(fd, static_cast<mode_t>(target.mode & 07777)) == 0;
}

// A file that cannot be synced (EINVAL) has nothing to wait for.
bool SyncFile(std::FILE* file) { return ::fsync(::fileno(file)) == 0 || errno == EINVAL; }

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool RenameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool LinkTo(const std::string& existing, const std::string& kept) {
    return ::link(existing.c_str(), kept.c_str()) == 0;
}

bool RemoveFile(const char* path) { return ::unlink(path) == 0; }

void RemoveFolder(const char* path) { ::rmdir(path); }

// ---- Signals ----------------------------------------------------------------------------

void InstallSignalCleanup() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    action.sa_mask = HeldSignals();
    const auto install = [&](int s) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    };
    for (int s : TerminatingSignals) install(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s);
}

SignalsHeld::SignalsHeld() {
    if (HeldDepth++ > 0) return;
    const sigset_t set = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &set, &HeldBefore);
}

SignalsHeld::~SignalsHeld() {
    if (--HeldDepth > 0) return;
    pthread_sigmask(SIG_SETMASK, &HeldBefore, nullptr);
}
