// The output files' system calls on Windows.
#include "tools/tambril_check/files/platform.h"

#include <cerrno>
#include <csignal>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

const char PathSeparators[] = "/\\";

namespace {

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

constexpr int TerminatingSignals[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaries();
    _exit(128 + signal);
}

}  // namespace

// ---- Paths ------------------------------------------------------------------------------

int StandardStream(const std::string& path) { return path == "-" ? 1 : -1; }

std::string FollowLinks(const std::string&, std::string path) { return path; }

FileId IdOfFile(const std::string& path, const struct stat&) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileId id = IdOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return id;
}

FileId IdOfOpenFile(int descriptor) { return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))); }

// Pipes and consoles have no file identity here; only whether the descriptor is open.
bool DescriptorOpen(int descriptor) { return _get_osfhandle(descriptor) != -1; }

bool Writable(const std::string& path) { return _access(path.c_str(), 2) == 0; }
bool FolderWritable(const std::string& path) { return _access(path.c_str(), 2) == 0; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// ---- Files ------------------------------------------------------------------------------

int ProcessId() { return _getpid(); }

int CreateNew(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666); }

void CloseDescriptor(int descriptor) { ::close(descriptor); }

std::FILE* StandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

int OpenStreamDescriptor(const OutputTarget& target) { return ::open(target.target.c_str(), O_WRONLY | O_BINARY); }

bool MakeFolder(const std::string& path) { return ::_mkdir(path.c_str()) == 0; }

bool KeepOwnerAndMode(std::FILE*, const OutputTarget&) { return true; }

bool SyncFile(std::FILE*) { return true; }

void SyncFolder(const std::string&) {}

bool RenameOver(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;  // for the message
    return false;
}

bool LinkTo(const std::string& existing, const std::string& kept) {
    return CreateHardLinkA(kept.c_str(), existing.c_str(), nullptr) != 0;
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

void RemoveFolder(const char* path) { ::_rmdir(path); }

// ---- Signals ----------------------------------------------------------------------------

void InstallSignalCleanup() {
    for (int s : TerminatingSignals) std::signal(s, RemoveTemporariesAndEnd);
}

// The C runtime has no way to hold signals back.
SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}
