// The system's part of the output files: platform_posix.cpp or platform_windows.cpp, whichever
// the build takes, defines all of it, each system's in its own way.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tools/tambril_check/files/output_files.h"

// ---- Paths ------------------------------------------------------------------------------

extern const char PathSeparators[];  // "/"; Windows takes "\" as well

// The descriptor that a name such as "-" stands for, one this process already has open, or -1.
int StandardStream(const std::string& path);
// What `path` names once its symbolic links are followed, or a standard stream's name.
// Throws OutputError.
std::string FollowLinks(const std::string& option, std::string path);
// The file that `path` names; `st` is what stat said of it just now.
FileId IdOfFile(const std::string& path, const struct stat& st);
bool DescriptorOpen(int descriptor);
// Whether the user may write the file, or add and remove names in the folder; errno says why not.
bool Writable(const std::string& path);
bool FolderWritable(const std::string& path);
bool Exists(const std::string& path);  // the name, whatever it may link to
// stat(2) of `path`; false, with errno set, when it cannot be looked at. On Windows only the
// kind of file (st_mode) is filled in.
bool StatOf(const std::string& path, struct stat& st);

// ---- Files ------------------------------------------------------------------------------
// Those that answer false or -1 leave errno saying why.

int ProcessId();
int CreateNew(const std::string& path);  // a file that did not exist, opened for writing
void CloseDescriptor(int descriptor);
std::FILE* StandardOutput();  // set to write bytes as they are
int OpenStreamDescriptor(const OutputTarget& target);  // any stream but standard output
std::FILE* OpenForReading(const std::string& path);  // a file of ours, read as bytes
bool MakeFolder(const std::string& path);  // for its owner alone, where files have owners
// The replaced file's owner, group and mode on the new one. Where they cannot be kept,
// the target is not replaced.
bool KeepOwnerAndMode(std::FILE* file, const OutputTarget& target);
bool SyncFile(std::FILE* file);  // what was flushed, on the disk
// Asks the system to have a folder's entries (names just renamed into it) on the disk.
void SyncFolder(const std::string& folder);
bool RenameOver(const std::string& from, const std::string& to);
// A second name for an existing file: true when `kept` now names it too.
bool LinkTo(const std::string& existing, const std::string& kept);
// These two are async-signal-safe.
bool RemoveFile(const char* path);
void RemoveFolder(const char* path);

// ---- In output_files.cpp, for the functions above ---------------------------------------

std::string FolderOf(const std::string& path);  // "." when `path` has no folder in it
// For the signal handler: removes every temporary and the hidden picture folder.
// Async-signal-safe.
void RemoveTemporaries();
