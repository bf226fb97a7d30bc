#include "vcl/ShellApi.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

#include "winapi/win32/Text.h"

namespace vcl {
namespace {

void DesktopOpen(const std::string& target) {
  // The shell's "open" verb: the default browser for an address, the file's program for a path.
  ShellExecuteW(nullptr, L"open", winapi::Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

TShellOpener& Opener() {
  static TShellOpener opener = DesktopOpen;
  return opener;
}

}  // namespace

void ShellOpen(const std::string& target) { Opener()(target); }

TShellOpener SetShellOpener(TShellOpener opener) {
  if (!opener) opener = DesktopOpen;
  return std::exchange(Opener(), std::move(opener));
}

}  // namespace vcl
