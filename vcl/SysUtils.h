#pragma once
// The library's exception class and the string and file routines the program calls.
// Text is 8-bit, held in std::string.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

// Every failure the program reports is one of these; Message() is what the user sees.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// The path up to and including its last separator; empty when it has none.
std::string ExtractFilePath(const std::string& path);
// The characters after the last separator; the whole path when it has none.
std::string ExtractFileName(const std::string& path);
// a to z turned into A to Z; every other byte unchanged.
std::string UpperCase(const std::string& s);
// A to Z turned into a to z; every other byte unchanged.
std::string LowerCase(const std::string& s);
// Equal but for the case of a to z.
bool SameText(const std::string& a, const std::string& b);
// True when the path names an existing entry that is not a folder.
bool FileExists(const std::string& path);
// The text as a signed 32-bit decimal number (leading blanks and a sign allowed), or def.
std::int32_t StrToIntDef(const std::string& s, std::int32_t def);
// Every occurrence of from replaced by to, in one scan from the start; matches never overlap
// and the replacement text is not searched again.
std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to);
std::string IntToStr(std::int64_t value);

// Length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i);
// True when the whole text is well-formed UTF-8 (plain ASCII included).
bool IsUtf8(std::string_view s);

}  // namespace vcl
