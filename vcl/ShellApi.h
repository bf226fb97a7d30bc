#pragma once
// Hands a document or web address to the desktop's default program, as the shell's "open"
// does. No shell runs in between.
#include <functional>
#include <string>

namespace vcl {

// Opens target (an address with a scheme, or a file path) and returns at once; a failure (no
// browser, an address nobody takes) is not reported.
void ShellOpen(const std::string& target);

using TShellOpener = std::function<void(const std::string& target)>;
// Replaces what ShellOpen calls, so tests can record the calls instead of starting a browser;
// an empty opener puts the desktop's back. Returns the opener it replaced.
TShellOpener SetShellOpener(TShellOpener opener);

}  // namespace vcl
