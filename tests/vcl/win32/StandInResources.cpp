// The resources' stand-in, for a build without the Win32 resources: the program file holds none.
#include "vcl/Resources.h"

namespace vcl {
std::optional<std::string> ReadResource(const std::string&) { return std::nullopt; }
}  // namespace vcl
