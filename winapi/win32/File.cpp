#include "winapi/File.h"

#include <cerrno>

namespace winapi {

WholeFile ReadWholeFile(const std::string&) {
  WholeFile file;
  file.failure = ReadFailure::kOpen;
  file.error = ENOSYS;
  return file;
}

int RewriteFile(const std::string&, const std::function<std::string(std::string_view)>&) { return ENOSYS; }

bool IsExistingFile(const std::string&) { return false; }

}  // namespace winapi
