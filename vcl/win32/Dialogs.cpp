#include "vcl/Dialogs.h"

#include <windows.h>
#include <commdlg.h>

#include <string_view>
#include <vector>

#include "vcl/Forms.h"
#include "winapi/win32/Text.h"

namespace vcl {

void ShowMessage(const std::string& text) {
  const std::wstring caption = winapi::Widen(Application ? Application->Title() : std::string());
  // Modal to the whole program, as the Linux box is: with no window to own it, to every window
  // of this thread.
  HWND owner = GetActiveWindow();
  MessageBoxW(owner, winapi::Widen(text).c_str(), caption.c_str(), MB_OK | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

namespace {

// "desc|pattern|desc|pattern" becomes "desc\0pattern\0...\0\0"; a description left without its
// patterns is dropped, as the Linux dialog drops it.
std::wstring FilterList(const std::string& filter) {
  std::vector<std::string_view> parts;
  std::string_view rest = filter;
  while (!filter.empty()) {
    const std::size_t bar = rest.find('|');
    parts.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  std::wstring out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    out += winapi::Widen(parts[i]);
    out += L'\0';
    out += winapi::Widen(parts[i + 1]);
    out += L'\0';
  }
  if (out.empty()) return out;
  out += L'\0';
  return out;
}

// The dialog moves the process's current folder to where the user chose a file (its flag that
// says otherwise is ignored by GetOpenFileName), so the folder is put back after it.
class KeepCurrentFolder {
 public:
  KeepCurrentFolder() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    folder_.resize(n);
    folder_.resize(GetCurrentDirectoryW(n, folder_.data()));
  }
  ~KeepCurrentFolder() {
    if (!folder_.empty()) SetCurrentDirectoryW(folder_.c_str());
  }
  KeepCurrentFolder(const KeepCurrentFolder&) = delete;
  KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

 private:
  std::wstring folder_;
};

// Long paths (\\?\ and beyond MAX_PATH) fit, up to the 32767 characters the system allows.
constexpr std::size_t kNameBuffer = 32768;

}  // namespace

bool TOpenDialog::Execute() {
  // A close asked for while the window is created waits for the message loop; a dialog's own
  // loop would keep the program from ending meanwhile.
  if (Application && Application->ClosePending()) return false;

  const std::wstring filter = FilterList(Filter);
  const std::wstring title = winapi::Widen(Title);
  const std::wstring initial = winapi::Widen(InitialDir);
  std::wstring name = winapi::Widen(FileName);
  // The last name fills the name box, and its folder, where it exists, is the one shown first;
  // one too long for the buffer is left out rather than cut.
  if (name.size() >= kNameBuffer) name.clear();
  name.resize(kNameBuffer, L'\0');

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetActiveWindow();
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  // Any name may be typed, one that names no file included; the caller says what it lacks.
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_LONGNAMES;

  BOOL accepted;
  {
    KeepCurrentFolder keep;
    accepted = GetOpenFileNameW(&ofn);
  }
  if (!accepted) return false;
  name.resize(wcsnlen(name.c_str(), name.size()));
  if (name.empty()) return false;
  FileName = winapi::Narrow(name);
  return true;
}

}  // namespace vcl
