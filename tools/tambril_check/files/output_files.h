// Where tambril-check's outputs go, and how they get there whole or not at all.
//
// Every output path is looked at before any frame is read, and what it names decides how
// it is written:
//   "-", /dev/stdout, /dev/stderr, /dev/fd/N   that open stream, written as the run goes
//   an existing device node, FIFO or socket    opened and written as a stream
//   an existing regular file                   replaced when the run ends: written to a
//                                              temporary beside it that takes its mode and
//                                              owner, then renamed over it
//   a name that does not exist yet             created the same way
//   a folder                                   refused
// Symbolic links are followed: what they finally name is written, and the links stay.
// Nothing is replaced that the user could not write in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tambril_check/base/errors.h"

// Where the pass over the frames writes: a file, a stream or memory.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;  // throws OutputError
    void Write(const std::string& text) { Write(text.data(), text.size()); }
};

// Where pictures go: one sink per picture, named by its frame number.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    virtual ByteSink& Begin(std::int64_t frame) = 0;  // throws OutputError
    virtual void End() = 0;                           // the picture is complete; throws OutputError
};

// A file as the system knows it, to tell whether two names are one file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    bool shareable = false;  // a terminal, device or socket: several streams may share one

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.known && b.known && a.device == b.device && a.inode == b.inode;
    }
};

// What an output path names, found without changing anything.
struct OutputTarget {
    enum class Kind { Stream, Create, Replace };

    std::string option;           // "--report", for messages
    std::string path;             // as given
    std::string target;           // what it names once links are followed
    Kind kind = Kind::Create;
    int descriptor = -1;          // a stream already open: "-", /dev/stdout, /dev/fd/N
    FileId file;                  // the existing file (Stream, Replace)
    FileId folder;                // the folder that holds target (Create, Replace)
    std::string name;             // target's last part
    unsigned mode = 0;            // Replace: the mode, owner and group it keeps
    long long owner = -1;
    long long group = -1;
};

// Looks at `path` for `option`. Throws OutputError when it cannot be written: a folder, a
// missing or unwritable folder, a file the user could not write in place.
OutputTarget FindOutputTarget(const std::string& option, const std::string& path);

// The folder and last part of what `path` names once links are followed.
struct FileLocation {
    FileId folder;
    std::string name;
};
FileLocation LocateFile(const std::string& path);  // throws OutputError
// The folder that holds `path` (links in its last part not followed). Throws OutputError.
FileId IdOfFolderOf(const std::string& option, const std::string& path);
FileId IdOfOpenFile(int descriptor);

class OutputInstaller;

// One output: a stream written as it goes, or a file written to a temporary beside its
// target, finished (flushed and synced) by Finish and put in place by an OutputInstaller.
class OutputFile : public ByteSink {
public:
    // Opens the stream or creates the temporary. Throws OutputError.
    explicit OutputFile(const OutputTarget& target);
    // Unless it was put in place, the temporary is removed and the target stays as it was.
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t size) override;
    using ByteSink::Write;
    // A stream: flushed. A file: every byte written, flushed, synced to the disk and closed;
    // the target is not touched yet. Throws OutputError.
    void Finish();

    bool IsStream() const { return target_.kind == OutputTarget::Kind::Stream; }
    const OutputTarget& Target() const { return target_; }

private:
    friend class OutputInstaller;
    [[noreturn]] void Fail(const std::string& doing, int error);

    OutputTarget target_;
    std::FILE* file_ = nullptr;
    bool ownsFile_ = true;  // false for standard output
    std::string temporary_;
    bool finished_ = false;
    bool installed_ = false;  // the temporary is the target now
};

// Puts finished files in place together: first each target's earlier file is kept under a
// hidden name beside it (a second link to it, so that the target never goes missing), then
// every new file is renamed over its target. Should one step fail, the files already put in
// place are taken back out and the earlier ones renamed back, so that every target is as it
// was; only when all are in are the kept files removed. Signals are held meanwhile.
class OutputInstaller {
public:
    OutputInstaller() = default;
    ~OutputInstaller();  // removes any kept file still there
    OutputInstaller(const OutputInstaller&) = delete;
    OutputInstaller& operator=(const OutputInstaller&) = delete;

    void Add(OutputFile& file);  // a finished file, not a stream
    // A finished file `temporary` for `target`, owned by the caller; `installed` is set once
    // it is the target.
    void Add(const std::string& temporary, const OutputTarget& target, bool* installed);

    // Throws OutputError, saying what failed, after everything is back as it was.
    void InstallAll();

    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string temporary;
        OutputTarget target;
        bool* installed;
        std::string kept;      // the earlier file's hidden name, while it is kept
        bool keptByLink = false;  // the target still names the earlier file beside `kept`
        bool done = false;        // the new file is the target
    };
    void PutBack();
    std::vector<Entry> entries_;
};

// Pictures named by a pattern such as frame_%05d.png. They are written into a hidden
// folder beside their targets and put in place with the other outputs.
class PictureFiles : public PictureSink {
public:
    // Checks the pattern's folder and creates the hidden one. Throws OutputError.
    explicit PictureFiles(const std::string& pattern);
    ~PictureFiles() override;  // removes the hidden folder and what is left in it
    PictureFiles(const PictureFiles&) = delete;
    PictureFiles& operator=(const PictureFiles&) = delete;

    ByteSink& Begin(std::int64_t frame) override;
    void End() override;

    // Looks at every picture's target (none may be a folder, the input or a file the user
    // could not write), writes the pictures whose target is a stream, copies those whose
    // target lies in another folder (a link out) to a finished temporary there, and hands
    // every file to `installer`. Throws OutputError; nothing is in place yet.
    void Prepare(const FileId& input, OutputInstaller& installer);

    std::size_t Count() const { return staged_.size(); }

private:
    struct Staged {
        std::int64_t frame;
        std::string file;
        bool installed = false;
    };
    std::string pattern_;
    FileId folder_;  // the folder every picture lands in
    std::string staging_;
    std::vector<Staged> staged_;
    std::vector<OutputTarget> targets_;
    std::vector<std::unique_ptr<OutputFile>> copies_;  // to targets in other folders
    class StagedFile;
    std::unique_ptr<StagedFile> current_;
};

// Ignores SIGPIPE (a closed pipe shows as a write error) and, on every signal that ends the
// process by default, removes the temporaries and the hidden picture folder before the
// process ends by that signal.
void InstallSignalCleanup();
// A function the signal cleanup calls first, before it removes the temporaries: one that
// ends this program's child processes, say. It must be async-signal-safe.
void SetSignalHook(void (*hook)());

// Holds those signals back while outputs are committed, so that a commit is not cut in two.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
