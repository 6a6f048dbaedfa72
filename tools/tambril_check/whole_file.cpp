// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/whole_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The temporary files now open, for the signal handler. Fixed slots of fixed size: a
// handler may not allocate.
constexpr int Slots = 16;
constexpr std::size_t SlotBytes = 4096;
char TemporaryNames[Slots][SlotBytes];
std::atomic<bool> SlotUsed[Slots];

// Claims a free slot with a compare-exchange, so two callers cannot take the same one. Returns its
// index, or -1 when the name with its terminating zero does not fit or all slots are taken; the
// name is then not in the table.
int Remember(const std::string& name) {
    if (name.size() >= SlotBytes) return -1;
    for (int i = 0; i < Slots; ++i) {
        bool expected = false;
        if (SlotUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(TemporaryNames[i], name.c_str(), name.size() + 1);
            return i;
        }
    }
    return -1;
}

// Finds the slot by name, so callers need not keep the index; a name not in the table changes
// nothing.
void Forget(const std::string& name) {
    for (int i = 0; i < Slots; ++i) {
        if (SlotUsed[i] && name == TemporaryNames[i]) SlotUsed[i] = false;
    }
}

extern "C" void RemoveTemporariesAndExit(int signal) {
    for (int i = 0; i < Slots; ++i) {
        if (SlotUsed[i]) ::unlink(TemporaryNames[i]);
    }
    // _exit skips exit handlers and stdio flushing, which a signal handler may not run. SIGINT (2)
    // gives status 130.
    _exit(128 + signal);
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // Windows' own rename refuses an existing target, hence the replace flag.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;  // for the message
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

void InstallTemporaryFileCleanup() {
    std::signal(SIGINT, RemoveTemporariesAndExit);
    std::signal(SIGTERM, RemoveTemporariesAndExit);
}

WholeFile::WholeFile(const std::string& path) : path_(path) {
    if (path == "-") {
        toStdout_ = true;
        file_ = stdout;
#ifdef _WIN32
        // In text mode every newline byte would go out as CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return;
    }
    // Beside the target, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        // For "a.svg" in process 4711 the first try is "a.svg.tmp4711-0"; a name already taken
        // moves on to "-1".
        temporary_ = path + ".tmp" + std::to_string(ProcessId()) + "-" + std::to_string(attempt);
#ifdef _WIN32
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#else
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
#endif
        // O_EXCL makes the open fail on an existing file instead of overwriting it.
        const int fd = ::open(temporary_.c_str(), flags, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw OutputError("cannot create " + path + " (temporary " + temporary_ + "): " + std::strerror(errno));
        }
        file_ = ::fdopen(fd, "wb");
        // A constructor that throws gets no destructor call, so the descriptor and the name are
        // released here.
        if (!file_) {
            ::close(fd);
            ::unlink(temporary_.c_str());
            throw OutputError("cannot open " + temporary_ + ": " + std::strerror(errno));
        }
    }
    if (!file_) throw OutputError("cannot create a temporary file beside " + path);
    Remember(temporary_);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

WholeFile::~WholeFile() {
    // file_ is also null after a Commit that failed at or after closing, which has removed the
    // temporary file itself.
    if (toStdout_ || committed_ || !file_) return;
    std::fclose(file_);
    ::unlink(temporary_.c_str());
    Forget(temporary_);
}

// Reads errno, so nothing that may change it can come between the failed call and this one.
void WholeFile::Fail(const std::string& doing) {
    throw OutputError("cannot " + doing + " " + (toStdout_ ? std::string("standard output") : path_) + ": " +
                      std::strerror(errno));
}

void WholeFile::Write(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) Fail("write");
}

void WholeFile::Flush() {
    if (std::fflush(file_) != 0) Fail("write");
}

void WholeFile::Commit() {
    if (toStdout_) {
        Flush();
        committed_ = true;
        return;
    }
    if (std::fflush(file_) != 0) Fail("write");
#ifndef _WIN32
    // Data reaches the disk before the rename, lest a crash leave the target name on incomplete
    // contents. EINVAL means the file cannot be synced, which is no write error.
    if (::fsync(::fileno(file_)) != 0 && errno != EINVAL) Fail("write");
#endif
    const int closed = std::fclose(file_);
    // fclose ends the stream even when it fails; null keeps the destructor from closing it twice.
    file_ = nullptr;
    if (closed != 0) {
        ::unlink(temporary_.c_str());
        Forget(temporary_);
        Fail("write");
    }
    if (!ReplaceFile(temporary_, path_)) {
        // unlink may overwrite errno, and Fail must report the rename's error.
        const int saved = errno;
        ::unlink(temporary_.c_str());
        Forget(temporary_);
        errno = saved;
        Fail("rename the finished file to");
    }
    Forget(temporary_);
    committed_ = true;
}
