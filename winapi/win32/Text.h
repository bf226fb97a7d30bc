#pragma once
// Text at the Win32 calls: UTF-16 there, UTF-8 everywhere else in the program.
#include <string>
#include <string_view>

namespace winapi {

// Invalid UTF-8 becomes U+FFFD, as a lone surrogate does the other way: a name is never cut
// short at a bad byte.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace winapi
