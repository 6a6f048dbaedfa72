// The output files' system calls on Windows. Every name goes to the wide-character calls,
// made UTF-16 from the UTF-8 the program keeps (base/wide.h), so that a name the ANSI code
// page cannot spell opens as any other.
#include "tools/tambril_check/files/platform.h"

#include <cerrno>
#include <csignal>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "tools/tambril_check/base/wide.h"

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

// The names the signal handler removes fit the temporaries' slots (output_files.cpp: 4096
// bytes), and UTF-16 never takes more units than UTF-8 takes bytes.
constexpr std::size_t HandlerNameUnits = 4096;

}  // namespace

// ---- Paths ------------------------------------------------------------------------------

int StandardStream(const std::string& path) { return path == "-" ? 1 : -1; }

std::string FollowLinks(const std::string&, std::string path) { return path; }

FileId IdOfFile(const std::string& path, const struct stat&) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileId id = IdOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return id;
}

FileId IdOfOpenFile(int descriptor) { return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))); }

// Pipes and consoles have no file identity here; only whether the descriptor is open.
bool DescriptorOpen(int descriptor) { return _get_osfhandle(descriptor) != -1; }

bool Writable(const std::string& path) { return _waccess(Wide(path).c_str(), 2) == 0; }
bool FolderWritable(const std::string& path) { return _waccess(Wide(path).c_str(), 2) == 0; }

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool StatOf(const std::string& path, struct stat& st) {
    struct _stat64 wide;
    if (_wstat64(Wide(path).c_str(), &wide) != 0) return false;
    st = {};
    st.st_mode = wide.st_mode;
    return true;
}

// ---- Files ------------------------------------------------------------------------------

int ProcessId() { return _getpid(); }

int CreateNew(const std::string& path) {
    return ::_wopen(Wide(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, _S_IREAD | _S_IWRITE);
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

std::FILE* StandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

int OpenStreamDescriptor(const OutputTarget& target) { return ::_wopen(Wide(target.target).c_str(), O_WRONLY | O_BINARY); }

std::FILE* OpenForReading(const std::string& path) { return ::_wfopen(Wide(path).c_str(), L"rb"); }

bool MakeFolder(const std::string& path) { return ::_wmkdir(Wide(path).c_str()) == 0; }

bool KeepOwnerAndMode(std::FILE*, const OutputTarget&) { return true; }

bool SyncFile(std::FILE*) { return true; }

void SyncFolder(const std::string&) {}

bool RenameOver(const std::string& from, const std::string& to) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;  // for the message
    return false;
}

bool LinkTo(const std::string& existing, const std::string& kept) {
    return CreateHardLinkW(Wide(kept).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

bool RemoveFile(const char* path) {
    wchar_t name[HandlerNameUnits];
    return WideInto(path, name, HandlerNameUnits) && DeleteFileW(name) != 0;
}

void RemoveFolder(const char* path) {
    wchar_t name[HandlerNameUnits];
    if (WideInto(path, name, HandlerNameUnits)) RemoveDirectoryW(name);
}

// ---- Signals ----------------------------------------------------------------------------

void InstallSignalCleanup() {
    for (int s : TerminatingSignals) std::signal(s, RemoveTemporariesAndEnd);
}

// The C runtime has no way to hold signals back.
SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}
