// The system's part of a batch: what a file or folder is, a folder's entries, the program's
// own path and the CPUs, and the checks of single files run as child processes of this
// program. batch_platform_posix.cpp or batch_platform_windows.cpp defines it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/files/platform.h"

// What a name is, its links followed.
struct FileFacts {
    bool exists = false;
    bool folder = false;
    bool regular = false;       // a plain file (not a device, FIFO or socket)
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // the last write, in nanoseconds since 1970 (UTC)
    FileId id;
    std::string why;            // when it does not exist or cannot be looked at
};
FileFacts FactsOf(const std::string& path);

// One name in a folder.
struct FolderEntry {
    std::string name;
    bool link = false;  // a symbolic link (a reparse point on Windows), whatever it names
};
// The entries of a folder, "." and ".." left out, in no order. Throws InputError.
std::vector<FolderEntry> FolderEntries(const std::string& path);

// Up to `size` bytes of the file from `offset`, into `out`. False, with `why`, when it
// cannot be read.
bool ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out, std::string& why);
// The whole of a file of ours (a summary, a page, a picture). False when it cannot be read.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
    const FileFacts facts = FactsOf(path);
    std::string why;
    return facts.regular && ReadFileBytes(path, 0, static_cast<std::size_t>(facts.size), out, why) &&
           out.size() == facts.size;
}

// `name` in `folder`: joined by "/" unless the folder ends in a separator already.
inline std::string Under(const std::string& folder, const std::string& name) {
    if (!folder.empty() && std::string(PathSeparators).find(folder.back()) != std::string::npos) return folder + name;
    return folder + "/" + name;
}

// The folder and all the folders above it that are missing; true when it is a folder now.
bool MakeFolders(const std::string& path);

std::string OwnProgramPath();  // this program's file
int CpuCount();                // the CPUs this process may run on, at least 1
bool StandardErrorIsTerminal();
// Whether a process of this number runs on this machine (a work folder's owner).
bool ProcessRunning(int pid);
// This machine's name, as the system gives it ("" when it gives none): batches on several
// machines share one DIR on a shared folder, and each keeps its work folders under its own.
std::string HostName();

// A child process: a batch's worker (batch_worker.h).
struct ChildProcess {
    long long pid = 0;
    void* handle = nullptr;  // Windows: the process handle
};
// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
    int status = -1;
    int signal = 0;  // POSIX only
};

// One end of a pipe to or from a worker: a descriptor, or on Windows a handle.
using PipeEnd = std::intptr_t;
constexpr PipeEnd NoPipe = -1;
struct WorkerProcess {
    ChildProcess child;
    PipeEnd requests = NoPipe;  // written to its standard input
    PipeEnd replies = NoPipe;   // read from its standard output
};
// Starts `program` with `arguments` (after its own name), its standard input and output
// pipes of ours and its standard error the file `log`, created for it. Neither end of ours
// goes to a child started later. Throws OutputError.
WorkerProcess StartWorker(const std::string& program, const std::vector<std::string>& arguments, const std::string& log);
// All of `bytes` into the pipe; false when it cannot take them (the worker has gone).
bool WritePipe(PipeEnd pipe, const std::string& bytes);
// What the pipe holds, up to `size` bytes, waiting for some; 0 at its end or on an error.
long ReadPipe(PipeEnd pipe, char* buffer, std::size_t size);
void ClosePipe(PipeEnd& pipe);

// The worker's own descriptors (batch_worker.cpp), binary on Windows.
long ReadStandardInput(char* buffer, std::size_t size);  // bytes read; 0 at its end; -1 on an error
bool WriteAll(int descriptor, const std::string& bytes);
int CopyDescriptor(int descriptor);   // a new descriptor of the same file, not inherited; -1 when none
bool PutDescriptor(int from, int to);  // `to` made a copy of `from` (also the standard handle on Windows)
int CreateLog(const std::string& path);  // the file made empty, for writing; -1 when it cannot be
// (CloseDescriptor: files/platform.h)
// Waits for the child to end (a worker whose output has closed), and how it ended.
ChildEnd WaitForChild(ChildProcess& child);
// Ends a child that still runs, and waits for it.
void StopChild(ChildProcess& child);
// The children a signal should end with the batch (async-signal-safe to read): the
// program's signal cleanup ends them before it removes its temporaries.
void RememberChild(const ChildProcess& child);
void ForgetChild(const ChildProcess& child);
