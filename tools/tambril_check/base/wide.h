// Windows: names as the system's wide-character calls take them. Inside the program every
// name is a std::string in UTF-8; it becomes UTF-16 only at the call that takes it, and what
// the system gives in UTF-16 (the arguments) becomes UTF-8 once.
#pragma once

#ifdef _WIN32
#include <cstddef>
#include <string>

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Wide(const std::string& text);
// The same into `out` (`capacity` units, the terminating zero included), allocating nothing:
// for the signal handler. False, with `out` empty, when it does not fit.
bool WideInto(const char* text, wchar_t* out, std::size_t capacity);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const wchar_t* text);
std::string Utf8(const std::wstring& text);
#endif
