#include "tools/tambril_check/cli/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "tools/tambril_check/base/wide.h"
#endif

namespace {

#ifdef _WIN32
HANDLE ConsoleOf(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}
#endif

// The length of `text` up to its last whole UTF-8 character: a lead byte whose continuation
// bytes are not all there yet is left out, with what came of it.
std::size_t WholeLength(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? size - back : size;
    }
    return size;  // not UTF-8 there: shown as it is
}

}  // namespace

bool IsConsole(std::FILE* stream) {
#ifdef _WIN32
    return ConsoleOf(stream) != nullptr;
#else
    (void)stream;
    return false;
#endif
}

void WriteText(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
    if (const HANDLE console = ConsoleOf(stream)) {
        std::fflush(stream);  // what the C runtime holds goes first
        const std::wstring wide = Wide(text);
        const wchar_t* rest = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD part = static_cast<DWORD>(left < 8192 ? left : 8192);
            if (!WriteConsoleW(console, rest, part, &written, nullptr) || written == 0) return;
            rest += written;
            left -= written;
        }
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

ConsoleSink::~ConsoleSink() {
    if (!held_.empty()) WriteText(stdout, held_);
}

void ConsoleSink::Write(const void* data, std::size_t size) {
    held_.append(static_cast<const char*>(data), size);
    const std::size_t whole = WholeLength(held_);
    if (whole == 0) return;
    WriteText(stdout, held_.substr(0, whole));
    held_.erase(0, whole);
}
