#include "tools/tambril_check/cli/dropped.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "tools/tambril_check/base/wide.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/messages.h"
#include "tools/tambril_check/report/report.h"

std::string DroppedPagePath(const std::string& video) { return video + ".tambril.html"; }

namespace {

bool Separator(char c) { return c == '/' || c == '\\'; }

// The path without separators at its end, but for a root's own ("D:\\", "/").
std::string Trimmed(std::string path) {
    while (path.size() > 1 && Separator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
    return path;
}

bool IsRoot(const std::string& path) {
    return (path.size() == 1 && Separator(path[0])) || (path.size() == 3 && path[1] == ':' && Separator(path[2])) ||
           (path.size() == 2 && path[1] == ':');
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || Separator(folder.back()) ? folder + name : folder + "\\" + name;
}

}  // namespace

std::string HoldingFolder(const std::string& path) {
    const std::string trimmed = Trimmed(path);
    if (IsRoot(trimmed)) return "";
    std::size_t last = trimmed.size();
    while (last > 0 && !Separator(trimmed[last - 1])) --last;
    if (last == 0) return "";
    std::string folder = trimmed.substr(0, last);
    return IsRoot(folder) ? folder : Trimmed(folder);
}

std::string DroppedBatchFolder(const std::vector<std::string>& items) {
    const std::string first = Trimmed(items.at(0));
    if (IsRoot(first)) return Joined(first, "tambril-check");
    if (items.size() == 1) return first + ".tambril";
    return Joined(HoldingFolder(first), "tambril-check");
}

bool BatchFolderMayBeWritten(const std::string& folder) {
    const FileFacts facts = FactsOf(folder);
    if (!facts.exists) return true;
    if (!facts.folder) return false;
    static const char* const Ours[] = {"files", ".work", "shards", "index.json", "index.html"};
    try {
        for (const FolderEntry& e : FolderEntries(folder)) {
            bool ours = false;
            for (const char* name : Ours) ours = ours || e.name == name;
            if (!ours) return false;
        }
    } catch (const InputError&) {
        return false;
    }
    return true;
}

namespace {

// Opens what is at `path` for reading when it is a plain file; -1 when it is not there, -2
// when something else is there or it cannot be read.
int OpenPlainFile(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? -1 : -2;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return -2;
    const int fd = ::_wopen(Wide(path).c_str(), O_RDONLY | O_BINARY);
#else
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? -1 : -2;
    if (!S_ISREG(st.st_mode)) return -2;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    return fd < 0 ? -2 : fd;
}

}  // namespace

bool PageMayBeWritten(const std::string& path) {
    const int fd = OpenPlainFile(path);
    if (fd == -1) return true;
    if (fd < 0) return false;
    // The marker follows the doctype and the charset, ahead of the title and its name.
    char start[512];
    std::size_t got = 0;
    for (;;) {
        const auto n = ::read(fd, start + got, static_cast<unsigned>(sizeof start - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof start) break;
    }
    ::close(fd);
    return std::string_view(start, got).find(HtmlPageMarker) != std::string_view::npos;
}

std::string PlainVerdict(Language language, const RunSummary* summary) {
    const auto count = [](std::int64_t n) { return std::to_string(n); };
    if (summary == nullptr) return Say(language, Message::DropNotChecked);
    const RunSummary& s = *summary;
    if (!s.complete) return Say(language, Message::DropIncomplete, {count(s.frames), s.error});
    if (s.framesFailing > 0) {
        return Say(language, Message::DropFailing,
                   {count(s.framesFailing), count(s.frames), count(s.worstFrame), Fixed(SharePercent(s.worst), 2)});
    }
    if (!RunPasses(s)) return Say(language, Message::DropDamaged, {count(s.framesDamaged), count(s.framesLost)});
    return Say(language, Message::DropPass, {count(s.frames)});
}

std::string DropMessage(Language language, DropText text, const std::string& name) {
    // In the order of DropText.
    static constexpr Message Of[] = {Message::DropPageIs,      Message::DropOpenItYourself, Message::DropPageNotOurs,
                                     Message::DropWhatItDoes,  Message::DropPressAKey,      Message::DropIndexIs,
                                     Message::DropFolderNotOurs, Message::DropBatchPass,    Message::DropBatchFail,
                                     Message::DropBatchNotAllChecked};
    static_assert(std::size(Of) == static_cast<std::size_t>(DropText::BatchNotAllChecked) + 1);
    return Say(language, Of[static_cast<int>(text)], {name});
}

#ifdef _WIN32
namespace {

// The process that started this one; 0 when none did: under Wine, a program started from a
// Unix shell.
DWORD ParentProcess() {
    const HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(all, &entry); more; more = ::Process32NextW(all, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(all);
    return parent;
}

}  // namespace

bool ConsoleIsOwn() {
    // Alone on a console that has a window, with a person at it: no input or output is
    // redirected (a program run by another with pipes is no person's). A console that Wine
    // makes of a Unix terminal is a shell's, as a command prompt's is: the program then has
    // no Windows program that started it.
    DWORD processes[2];
    DWORD mode = 0;
    return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow() != nullptr &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) && ParentProcess() != 0;
}

bool OpenWithDefaultProgram(const std::string& path) {
    const HINSTANCE done = ::ShellExecuteW(nullptr, L"open", Wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(done) > 32;
}

void WaitForKey() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!::ReadConsoleInputW(input, &record, 1, &got)) return;
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
            if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) return;  // Shift alone is no answer
        }
    }
}
#endif
