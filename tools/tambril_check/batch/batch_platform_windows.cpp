// A batch's system calls on Windows. Every name goes to the wide-character calls (base/wide.h).
#include "tools/tambril_check/batch/batch_platform.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/base/wide.h"

namespace {

// Answers questions about files, folders, the CPUs and processes, and starts, feeds and ends the
// batch's workers through Windows calls. StartWorker builds a quoted command line, gives the child
// the inheritable ends of two pipes and a log, and puts it in a kill-on-close job while it is
// still suspended. That job does the work of a list of children, so RememberChild and ForgetChild
// are empty. The process handle travels in ChildProcess until WaitForChild or StopChild closes it
// and sets it to null.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no text for still gives a message, "error" and its number. The final
    // stop and line break are cut off so that the text fits inside a longer message.
    std::wstring said = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    if (text) ::LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L'.')) said.pop_back();
    return Utf8(said);
}

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
std::int64_t NanosecondsOf(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // The constant is the start of 1970 counted in those ticks; 10000000 ticks past it are one
    // second, 1000000000 ns.
    return (ticks - 116444736000000000LL) * 100;
}

// The children end with the batch: a job that ends every process in it when its last
// handle, the batch's, is closed, also when the batch is ended from outside.
HANDLE ChildJob() {
    // Made once, for the first worker, and kept open for the life of the process: closing it would
    // end the children.
    static HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return made;
    }();
    return job;
}

// One argument as the C runtime's parser of a command line reads it back.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            // Before a quote the backslashes are doubled and one more escapes the quote itself:
            // one backslash and a quote become three backslashes and a quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += argument[i];
    }
    return out + L"\"";
}

}  // namespace

FileFacts FactsOf(const std::string& path) {
    FileFacts facts;
    // Opened for its attributes alone, links followed; a folder needs backup semantics.
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        facts.why = SystemMessage(::GetLastError());
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
        facts.why = SystemMessage(::GetLastError());
        ::CloseHandle(handle);
        return facts;
    }
    facts.exists = true;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.folder && ::GetFileType(handle) == FILE_TYPE_DISK;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.modifiedNs = NanosecondsOf(info.ftLastWriteTime);
    facts.id.known = true;
    // Volume serial number and file index play the part of device and inode: two names of one file
    // give the same pair.
    facts.id.device = info.dwVolumeSerialNumber;
    facts.id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    ::CloseHandle(handle);
    return facts;
}

std::vector<FolderEntry> FolderEntries(const std::string& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(Wide(path + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Other folders list "." even when empty; the root of a drive does not, so an empty one
        // ends here and is no error.
        if (code == ERROR_FILE_NOT_FOUND) return {};
        throw InputError(path + ": cannot read the folder: " + SystemMessage(code));
    }
    std::vector<FolderEntry> entries;
    do {
        const std::string name = Utf8(data.cFileName);
        if (name == "." || name == "..") continue;
        entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (::FindNextFileW(find, &data));
    // FindNextFileW returns false at the end and on an error alike; the code is read before
    // FindClose can replace it.
    const DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES) throw InputError(path + ": cannot read the folder: " + SystemMessage(code));
    return entries;
}

bool ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out, std::string& why) {
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = SystemMessage(::GetLastError());
        return false;
    }
    out.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        // The offset goes with each read, so the file pointer need not be moved first; its 64 bits
        // are split over two fields.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + got);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        DWORD n = 0;
        // ReadFile counts in 32 bits, so a large request goes in pieces of at most 1 GiB.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        if (!::ReadFile(handle, out.data() + got, ask, &n, &at)) {
            const DWORD code = ::GetLastError();
            // Reading at the end with an explicit offset is reported as this error rather than as
            // 0 bytes; both end the loop normally.
            if (code == ERROR_HANDLE_EOF) break;
            why = SystemMessage(code);
            ::CloseHandle(handle);
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    ::CloseHandle(handle);
    out.resize(got);
    return true;
}

bool MakeFolders(const std::string& path) {
    if (FactsOf(path).folder) return true;
    const std::size_t slash = path.find_last_of("/\\", path.size() > 1 ? path.size() - 2 : 0);
    // The parent is made first, except where the separator follows a colon: for C:\x the parent
    // would be the drive "C:", which cannot be created.
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':' && !MakeFolders(path.substr(0, slash))) {
        return false;
    }
    return (::CreateDirectoryW(Wide(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) &&
           FactsOf(path).folder;
}

std::string OwnProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw OutputError("cannot find this program's own file: " + SystemMessage(::GetLastError()));
        // A result that fills the buffer means the path was cut, so the buffer doubles and the
        // call is made again: 260, 520, 1040 characters.
        if (length < path.size()) {
            path.resize(length);
            return Utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

int CpuCount() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        // Each round clears the lowest set bit: 1011 goes to 1010, 1000 and 0, which counts three
        // CPUs.
        for (; process != 0; process &= process - 1) ++n;
    }
    return std::max(1, n);
}

bool StandardErrorIsTerminal() { return ::_isatty(2) != 0; }

bool ProcessRunning(int pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Denied access means that the process exists; other failures count as not running.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process can still be opened while someone holds a handle to it; its handle is then
    // signalled and the wait does not time out.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &length)) return "";
    return Utf8(std::wstring(name, length));
}

WorkerProcess StartWorker(const std::string& program, const std::vector<std::string>& arguments, const std::string& log) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Shared for removal: the batch removes the work folder as soon as the worker has ended,
    // and the system may close the child's handles a little later.
    HANDLE err = ::CreateFileW(Wide(log).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) throw OutputError(log + ": cannot create: " + SystemMessage(::GetLastError()));
    // The child's ends are inherited, ours not; the child's are closed here once it has
    // them, before another worker is started, so that none holds another's.
    HANDLE in = nullptr, requests = nullptr, replies = nullptr, out = nullptr;
    if (!::CreatePipe(&in, &requests, &inherit, 0) || !::CreatePipe(&replies, &out, &inherit, 0)) {
        const DWORD code = ::GetLastError();
        // Handles not made yet are still null and are passed over.
        for (HANDLE h : {err, in, requests}) {
            if (h) ::CloseHandle(h);
        }
        throw OutputError("cannot make a pipe: " + SystemMessage(code));
    }
    ::SetHandleInformation(requests, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(replies, HANDLE_FLAG_INHERIT, 0);
    // The child's runtime takes its own name from the front of the line, so the program comes
    // first.
    std::wstring line = Quoted(Wide(program));
    for (const std::string& a : arguments) line += L" " + Quoted(Wide(a));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION made{};
    // Started suspended, so that it can join the job before it runs any code. The line is passed
    // as a writable buffer because CreateProcessW may change it.
    const BOOL started = ::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &start, &made);
    // Read before the closes below, which may replace it.
    const DWORD code = ::GetLastError();
    for (HANDLE h : {err, in, out}) ::CloseHandle(h);
    if (!started) {
        ::CloseHandle(requests);
        ::CloseHandle(replies);
        throw OutputError("cannot start " + program + ": " + SystemMessage(code));
    }
    if (HANDLE job = ChildJob()) ::AssignProcessToJobObject(job, made.hProcess);
    ::ResumeThread(made.hThread);
    ::CloseHandle(made.hThread);
    WorkerProcess worker;
    worker.child.pid = made.dwProcessId;
    worker.child.handle = made.hProcess;
    worker.requests = reinterpret_cast<PipeEnd>(requests);
    worker.replies = reinterpret_cast<PipeEnd>(replies);
    return worker;
}

bool WritePipe(PipeEnd pipe, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!::WriteFile(reinterpret_cast<HANDLE>(pipe), bytes.data() + done, part, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

long ReadPipe(PipeEnd pipe, char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD most = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    // The worker closing its end makes ReadFile fail, so an error and the end both give 0.
    if (!::ReadFile(reinterpret_cast<HANDLE>(pipe), buffer, most, &got, nullptr)) return 0;
    return static_cast<long>(got);
}

void ClosePipe(PipeEnd& pipe) {
    if (pipe != NoPipe) ::CloseHandle(reinterpret_cast<HANDLE>(pipe));
    pipe = NoPipe;
}

long ReadStandardInput(char* buffer, std::size_t size) {
    // The static makes the change once, before the first read; in text mode line ends would be
    // translated and Ctrl-Z would end the input.
    static const bool binary = ::_setmode(0, _O_BINARY) != -1;  // lengths count bytes, not lines
    (void)binary;
    const int got = ::_read(0, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20)));
    return got < 0 ? -1 : static_cast<long>(got);
}

bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int wrote = ::_write(descriptor, bytes.data() + done,
                                   static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20)));
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

int CopyDescriptor(int descriptor) {
    const int copy = ::_dup(descriptor);
    // Set to binary so that the copy writes line feeds as they are and byte counts hold.
    if (copy >= 0) ::_setmode(copy, _O_BINARY);
    return copy;
}

// _dup2 onto descriptors 0 to 2 also makes the file the process's standard handle.
bool PutDescriptor(int from, int to) { return ::_dup2(from, to) == 0; }

int CreateLog(const std::string& path) {
    // _O_NOINHERIT keeps the log out of processes started later.
    return ::_wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

ChildEnd WaitForChild(ChildProcess& child) {
    ::WaitForSingleObject(child.handle, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(child.handle, &status);
    ::CloseHandle(child.handle);
    // Null tells StopChild that there is nothing left to end.
    child.handle = nullptr;
    ChildEnd end;
    end.status = static_cast<int>(status);
    return end;
}

void StopChild(ChildProcess& child) {
    if (child.handle == nullptr) return;
    ::TerminateProcess(child.handle, 130);
    ::WaitForSingleObject(child.handle, INFINITE);
    ::CloseHandle(child.handle);
    child.handle = nullptr;
}

// The job ends the children when the batch ends, by any means.
void RememberChild(const ChildProcess&) {}
void ForgetChild(const ChildProcess&) {}
