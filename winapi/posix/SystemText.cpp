// Names on Linux are bytes: text from another program's file stays exactly as it was written.
#include "winapi/SystemText.h"

namespace winapi {

std::string SystemTextToUtf8(std::string_view bytes) { return std::string(bytes); }

std::optional<std::string> Utf8ToSystemText(std::string_view utf8) { return std::string(utf8); }

}  // namespace winapi
