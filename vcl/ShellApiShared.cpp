// The replaceable opener, the same on every platform; the desktop's own is the backend's.
#include <utility>

#include "vcl/ShellApi.h"

namespace vcl {

// Defined by each backend's ShellApi.cpp: the desktop's default opener.
void DesktopOpen(const std::string& target);

namespace {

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
