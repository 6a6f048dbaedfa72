#include "tools/tambril_check/cli/dropped.h"

#include <cerrno>
#include <fcntl.h>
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

namespace {

struct Texts {
    const char* english;
    const char* japanese;
};

const char* Pick(Language language, const Texts& texts) {
    return language == Language::Ja ? texts.japanese : texts.english;
}

std::string Count(std::int64_t n) { return std::to_string(n); }

// "{1} of {2}": each {N} takes the N-th value.
std::string Fill(const char* pattern, const std::vector<std::string>& values) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
            const std::size_t k = static_cast<std::size_t>(p[1] - '1');
            if (k < values.size()) out += values[k];
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

std::string PlainVerdict(Language language, const RunSummary* summary) {
    if (summary == nullptr) {
        return Pick(language, {"NOT CHECKED: this file could not be checked; the message above says why.",
                               "チェックできませんでした。理由は上のメッセージのとおりです。"});
    }
    const RunSummary& s = *summary;
    if (!s.complete) {
        return Fill(Pick(language, {"INCOMPLETE: the file could not be read to its end. {1} frames were checked before it "
                                    "failed: {2}",
                                    "未完了: ファイルを最後まで読めませんでした。失敗するまでに {1} フレームを"
                                    "チェックしました: {2}"}),
                    {Count(s.frames), s.error});
    }
    if (s.framesFailing > 0) {
        return Fill(Pick(language, {"FAIL: {1} of the {2} frames have pixels that would clip when the video becomes "
                                    "RGB. The worst is frame {3}, with {4}% of its pixels out of range.",
                                    "不合格: {2} フレームのうち {1} フレームに、RGB に変換するとクリップする画素が"
                                    "あります。最も多いのはフレーム {3} で、画素の {4}% が範囲外です。"}),
                    {Count(s.framesFailing), Count(s.frames), Count(s.worstFrame), Fixed(SharePercent(s.worst), 2)});
    }
    if (!RunPasses(s)) {
        return Fill(Pick(language, {"FAIL: the decoder found {1} damaged frames and {2} frames it could not make. No "
                                    "pixel of the rest would clip, but the pictures checked are not the whole video.",
                                    "不合格: デコーダが破損したフレームを {1} 個、作れなかったフレームを {2} 個"
                                    "見つけました。残りにクリップする画素はありませんが、チェックした画像は動画の"
                                    "すべてではありません。"}),
                    {Count(s.framesDamaged), Count(s.framesLost)});
    }
    return Fill(Pick(language, {"PASS: no pixel of the {1} frames would clip when the video becomes RGB.",
                                "合格: {1} フレームのどの画素も、RGB に変換してクリップすることはありません。"}),
                {Count(s.frames)});
}

std::string DropMessage(Language language, DropText text, const std::string& name) {
    switch (text) {
    case DropText::PageIs:
        return Fill(Pick(language, {"The report page: {1}", "レポートのページ: {1}"}), {name});
    case DropText::OpenItYourself:
        return Fill(Pick(language, {"The browser could not be started; open the page yourself: {1}",
                                    "ブラウザーを起動できませんでした。ページを直接開いてください: {1}"}),
                    {name});
    case DropText::PageNotOurs:
        return Fill(Pick(language, {"{1} is there already and is not a page this program wrote, so it stays as it is. "
                                    "Move or rename it, then drop the video again.",
                                    "{1} はすでにあり、このプログラムが書いたページではないため、そのままにします。"
                                    "移動するか名前を変えてから、もう一度動画をドロップしてください。"}),
                    {name});
    case DropText::IndexIs:
        return Fill(Pick(language, {"The list of every file: {1}", "すべてのファイルの一覧: {1}"}), {name});
    case DropText::FolderNotOurs:
        return Fill(Pick(language, {"{1} is there already and holds files this program did not write, so nothing is "
                                    "written into it. Move or rename it, then drop again.",
                                    "{1} はすでにあり、このプログラムが書いたものでないファイルがあるため、何も書き"
                                    "込みません。移動するか名前を変えてから、もう一度ドロップしてください。"}),
                    {name});
    case DropText::BatchPass:
        return Pick(language, {"PASS: no pixel of any file would clip when the video becomes RGB.",
                               "合格: どのファイルにも、RGB に変換してクリップする画素はありません。"});
    case DropText::BatchFail:
        return Pick(language, {"FAIL: some files have frames that would clip when the video becomes RGB. The list "
                               "shows them first.",
                               "不合格: RGB に変換するとクリップするフレームを含むファイルがあります。一覧の"
                               "最初に表示します。"});
    case DropText::BatchNotAllChecked:
        return Pick(language, {"NOT ALL CHECKED: some files could not be checked or were not read to their end. "
                               "The list says which, and why.",
                               "一部未チェック: チェックできなかったファイル、または最後まで読めなかったファイルが"
                               "あります。どれなのか、その理由は一覧にあります。"});
    case DropText::WhatItDoes:
        return Pick(language, {"tambril-check finds the pixels of a video that would clip when it becomes RGB.\n"
                               "Drop a video file on tambril-check.exe: it writes a report page beside the video and "
                               "opens it. Drop a folder or several files: it checks every video in them, writes "
                               "the results into a folder beside them and opens their list.\nFrom a command prompt, tambril-check --help shows every option.",
                               "tambril-check は、動画を RGB に変換するとクリップする画素を見つけます。\n"
                               "動画ファイルを tambril-check.exe にドロップすると、動画の隣にレポートのページを書いて"
                               "開きます。フォルダーや複数のファイルをドロップすると、その中のすべての動画を調べ、"
                               "結果を隣のフォルダーに書いて一覧を開きます。\nコマンド プロンプトでは tambril-check --help ですべてのオプションを表示します。"});
    case DropText::PressAKey:
        return Pick(language, {"Press any key to close this window.", "何かキーを押すと、このウィンドウを閉じます。"});
    }
    return "";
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
