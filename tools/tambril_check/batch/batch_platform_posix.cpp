// A batch's system calls on POSIX systems.
#include "tools/tambril_check/batch/batch_platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tambril_check/base/errors.h"

// Looks up files, folders and facts about the machine, and runs the batch's worker processes, with
// POSIX calls. A worker is started with one pipe to its standard input and one from its standard
// output. RememberChild puts its pid in a fixed table that the signal hook walks, ForgetChild
// takes it out, and WaitForChild or StopChild collects the ended process. Reads, writes and waits
// that a signal interrupts are made again, so callers do not see the interruption.
extern char** environ;

namespace {

// The children a signal ends with the batch, in fixed slots: the handler may not allocate.
constexpr int ChildSlots = 256;
std::atomic<pid_t> ChildPids[ChildSlots];

// Runs from the signal hook, so it only reads atomics and calls kill, and does not wait. Free
// slots hold 0 and must be skipped: kill with pid 0 would signal the batch's own process group.
void EndChildren() {
    for (std::atomic<pid_t>& p : ChildPids) {
        const pid_t pid = p;
        if (pid > 0) ::kill(pid, SIGTERM);
    }
}

}  // namespace

FileFacts FactsOf(const std::string& path) {
    FileFacts facts;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // stat follows links, so a link to nothing ends here as a name that does not exist.
        facts.why = std::strerror(errno);
        return facts;
    }
    facts.exists = true;
    facts.folder = S_ISDIR(st.st_mode);
    facts.regular = S_ISREG(st.st_mode);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    facts.id.known = true;
    facts.id.device = static_cast<std::uint64_t>(st.st_dev);
    facts.id.inode = static_cast<std::uint64_t>(st.st_ino);
    return facts;
}

std::vector<FolderEntry> FolderEntries(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) throw InputError(path + ": cannot read the folder: " + std::strerror(errno));
    std::vector<FolderEntry> entries;
    // readdir returns null both at the end and on an error, and only errno tells them apart; it is
    // cleared again after lstat, which may have set it.
    errno = 0;
    while (const dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool link = ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        entries.push_back({name, link});
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) throw InputError(path + ": cannot read the folder: " + std::strerror(error));
    return entries;
}

bool ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO never holds it up
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    out.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        // pread may return less than asked, so each round goes on at offset + got; 0 means that
        // the file ends here.
        const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file shorter than asked for still succeeds, with only the bytes there: asking for 100 at
    // offset 950 of a 1000-byte file gives 50. ReadWholeFile compares the sizes to notice this.
    out.resize(got);
    return true;
}

bool MakeFolders(const std::string& path) {
    if (FactsOf(path).folder) return true;
    // The search starts before the last character to pass over a trailing slash: "out/files/"
    // finds the slash at 3 and makes "out" first.
    const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // EEXIST is accepted because another process may have made the folder meanwhile; FactsOf then
    // tells a folder from a file of that name.
    return (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) && FactsOf(path).folder;
}

std::string OwnProgramPath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) throw OutputError(std::string("cannot find this program's own file: ") + std::strerror(errno));
    return std::string(self, static_cast<std::size_t>(length));
}

int CpuCount() {
    cpu_set_t set;
    // The affinity mask comes first, so a batch confined to 2 of 16 CPUs counts 2; the number of
    // CPUs online is the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < 4096 ? static_cast<int>(online) : 1;
}

bool StandardErrorIsTerminal() { return ::isatty(2) != 0; }

// Signal 0 sends nothing and only tests the pid; EPERM means that the process exists but may not
// be signalled by this user. Zero and negative numbers would address process groups.
bool ProcessRunning(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

WorkerProcess StartWorker(const std::string& program, const std::vector<std::string>& arguments, const std::string& log) {
    // Ours close on exec: a worker started later holds no end of another's pipes, so that
    // each sees its input end when the batch closes it.
    int requests[2], replies[2];
    if (::pipe2(requests, O_CLOEXEC) != 0) throw OutputError(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(replies, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(requests[0]);
        ::close(requests[1]);
        throw OutputError(std::string("cannot make a pipe: ") + std::strerror(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0 and 1 do not carry close-on-exec, so they are the ends the child keeps.
    posix_spawn_file_actions_adddup2(&actions, requests[0], 0);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The child starts with the signals as the system gives them, not as the batch holds them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(requests[0]);
    ::close(replies[1]);
    // The child's ends are closed here by now, started or not: if the batch still held the writing
    // end of `replies`, reading it would not come to an end when the worker goes.
    if (error != 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        throw OutputError("cannot start " + program + ": " + std::strerror(error));
    }
    WorkerProcess worker;
    worker.child.pid = pid;
    worker.requests = requests[1];
    worker.replies = replies[0];
    return worker;
}

bool WritePipe(PipeEnd pipe, const std::string& bytes) { return WriteAll(static_cast<int>(pipe), bytes); }

namespace {

// What the descriptor holds, up to `size` bytes, read again when a signal cut the read short;
// -1 on an error.
long ReadSome(int descriptor, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

}  // namespace

long ReadPipe(PipeEnd pipe, char* buffer, std::size_t size) {
    const long got = ReadSome(static_cast<int>(pipe), buffer, size);
    return got < 0 ? 0 : got;
}

void ClosePipe(PipeEnd& pipe) {
    if (pipe != NoPipe) ::close(static_cast<int>(pipe));
    // A second call then does nothing, and cannot close a descriptor number that has been reused.
    pipe = NoPipe;
}

long ReadStandardInput(char* buffer, std::size_t size) { return ReadSome(0, buffer, size); }

bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// At least 3, so a copy never lands on a standard descriptor.
int CopyDescriptor(int descriptor) { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3); }

bool PutDescriptor(int from, int to) { return ::dup2(from, to) >= 0; }

int CreateLog(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

ChildEnd WaitForChild(ChildProcess& child) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(child.pid), &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    // After an exit `signal` stays 0; after a signal `status` stays -1.
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

void StopChild(ChildProcess& child) {
    ::kill(static_cast<pid_t>(child.pid), SIGTERM);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(child.pid), &status, 0) < 0 && errno == EINTR) {
    }
}

void RememberChild(const ChildProcess& child) {
    SetSignalHook(EndChildren);
    for (std::atomic<pid_t>& p : ChildPids) {
        // Set again for each slot, as a failed exchange stores the pid it found here. The exchange
        // claims a slot only while it is still free.
        pid_t empty = 0;
        if (p.compare_exchange_strong(empty, static_cast<pid_t>(child.pid))) return;
    }
}

void ForgetChild(const ChildProcess& child) {
    for (std::atomic<pid_t>& p : ChildPids) {
        // Renewed each round for the same reason; a slot is emptied only if it holds this pid.
        pid_t pid = static_cast<pid_t>(child.pid);
        if (p.compare_exchange_strong(pid, 0)) return;
    }
}
