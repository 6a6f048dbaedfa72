/*
 * Converts between UTF-8 and UTF-16 with explicit lengths, so the counts Windows returns leave out
 * the terminating zero. The string versions convert twice, first to measure, then to fill;
 * WideInto converts once, straight into the caller's buffer.
 */
#include "tools/tambril_check/base/wide.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <windows.h>

namespace {

std::string Utf8Of(const wchar_t* text, std::size_t length) {
    // The Windows call takes an int length and fails on 0, so both ends give an empty string.
    if (length == 0 || length > INT_MAX) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Wide(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    // Flags of 0, not MB_ERR_INVALID_CHARS, let bad bytes be replaced instead of failing the call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

bool WideInto(const char* text, wchar_t* out, std::size_t capacity) {
    if (capacity == 0) return false;
    out[0] = L'\0';
    const std::size_t length = std::strlen(text);
    if (length == 0) return true;
    if (capacity > INT_MAX) capacity = INT_MAX;
    // One unit is held back for the zero: "abcd" needs a capacity of 5. Too little room returns 0.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), out, static_cast<int>(capacity - 1));
    if (n <= 0) {
        // A failed call may have left part of the text here.
        out[0] = L'\0';
        return false;
    }
    out[n] = L'\0';
    return true;
}

std::string Utf8(const wchar_t* text) { return text ? Utf8Of(text, std::wcslen(text)) : std::string(); }
std::string Utf8(const std::wstring& text) { return Utf8Of(text.data(), text.size()); }
