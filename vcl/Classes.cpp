#include "vcl/Classes.h"

#include <string>
#include <system_error>
#include <utility>

#include "vcl/SysUtils.h"
#include "winapi/File.h"

namespace vcl {

namespace {

// The system's wording for an error, without the trailing blanks and periods, so that the
// report's own "." is the only one.
std::string SystemText(int error) {
  std::string text = std::generic_category().message(error);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  throw Exception("Cannot open file \"" + path + "\". " + why);
}

// FIFOs, sockets and devices are not read (none has a size to read up to, and some never end).
// No errno says exactly this, so the reason is our own.
constexpr const char* kNotARegularFile = "Not a regular file";

StreamHooks& Hooks() {
  static StreamHooks hooks;
  return hooks;
}

void Releasing(const void* block) {
  if (block && Hooks().releasing) Hooks().releasing(block);
}

}  // namespace

void SetStreamHooks(const StreamHooks& hooks) { Hooks() = hooks; }

TMemoryStream::~TMemoryStream() { Releasing(data_.get()); }

void TMemoryStream::Clear() {
  Releasing(data_.get());
  data_.reset();
  size_ = 0;
}

// Windows opens the file so that others may read but not write it meanwhile. Linux has no
// such share mode (only mandatory locks, which nobody mounts), so a writer can change the
// file while we read: a file that shrinks gives "Stream read error", and one that grows is
// taken at the size it had when opened.
void TMemoryStream::LoadFromFile(const std::string& FileName) {
  winapi::WholeFile file = winapi::ReadWholeFile(FileName);
  switch (file.failure) {
    case winapi::ReadFailure::kNone:
      break;
    case winapi::ReadFailure::kOpen:
      CannotOpen(FileName, SystemText(file.error));
    case winapi::ReadFailure::kNotRegular:
      CannotOpen(FileName, kNotARegularFile);
    case winapi::ReadFailure::kNoMemory:
      throw Exception("Out of memory while expanding memory stream");
    case winapi::ReadFailure::kShort:
      throw Exception("Stream read error");
  }
  Releasing(data_.get());
  data_ = std::move(file.data);
  size_ = file.size;
  if (data_ && Hooks().filled) Hooks().filled(data_.get(), size_);
}

}  // namespace vcl
