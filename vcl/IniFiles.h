#pragma once
// The settings-file class: INI text on disk, read and written one key at a time.
// The parsing and the editing are plain functions on a byte buffer, so they can be tested
// and fuzzed without a disk; TIniFile only adds the file handling around them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vcl {

namespace ini {

// A value read back is cut to this many characters.
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of Ident in Section by the reading rules (see IniFiles.cpp), or nothing when the
// section or the key is absent.
std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view ident);

// The content after storing Value under Ident in Section by the writing rules: one key line
// replaced or added (with a new section header if needed); every other byte kept as it was.
std::string SetValue(std::string_view content, std::string_view section, std::string_view ident,
                     std::string_view value);

// The file's bytes as the program's UTF-8 text: as they are when they are UTF-8, otherwise
// taken from the system's 8-bit code page.
std::string DecodeText(std::string_view bytes);

// The file's bytes after SetValue, in the file's own encoding (see IniFiles.cpp).
std::string EditText(std::string_view bytes, std::string_view section, std::string_view ident,
                     std::string_view value);

}  // namespace ini

class TIniFile {
 public:
  // Only records the path: no file is touched until a read or a write.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  // Nothing is cached, so there is nothing to flush.
  ~TIniFile() = default;

  const std::string& FileName() const { return fileName_; }

  // Default when the file, the section or the key is missing or the file can't be read.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;

  // Replaces the file as a whole (temporary file, then rename), so it is never left half
  // written. Throws vcl::Exception("Unable to write to " + FileName()) and leaves the old
  // file as it was on any failure.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);

 private:
  std::string fileName_;
};

}  // namespace vcl
