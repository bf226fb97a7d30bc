#pragma once
// Text in the system's 8-bit code page, as programs that predate UTF-8 write it into their
// files. The program holds UTF-8; this is the way to and from what such a program wrote.
#include <optional>
#include <string>
#include <string_view>

namespace winapi {

// On Windows: bytes in the system's ANSI code page (the one "Language for non-Unicode programs"
// sets, not this process's, which the manifest makes UTF-8), as UTF-8. On POSIX: the bytes as
// they are, since names there are bytes and are kept byte for byte.
std::string SystemTextToUtf8(std::string_view bytes);

// The other way; nothing when a character has no place in that code page.
std::optional<std::string> Utf8ToSystemText(std::string_view utf8);

}  // namespace winapi
