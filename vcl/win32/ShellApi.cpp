#include "vcl/ShellApi.h"

#include <windows.h>
#include <shellapi.h>

#include "winapi/win32/Text.h"

namespace vcl {

void DesktopOpen(const std::string& target) {
  // The shell's "open" verb: the default browser for an address, the file's program for a path.
  ShellExecuteW(nullptr, L"open", winapi::Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vcl
