// Prints the texts a person reads in the visible top-level windows with the title it is given
// (a message box's text, say), one a line in UTF-8: the X server only knows their titles.
//     window_texts.exe TITLE
// Exits 1 when no such window shows.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  std::wstring texts;
  int windows = 0;
};

std::wstring TextOf(HWND w) {
  std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}

BOOL CALLBACK OnChild(HWND child, LPARAM p) {
  wchar_t cls[32];
  if (!IsWindowVisible(child) || !GetClassNameW(child, cls, 32) || _wcsicmp(cls, L"Static") != 0) return TRUE;
  if (const std::wstring text = TextOf(child); !text.empty()) {
    auto& texts = *reinterpret_cast<std::wstring*>(p);
    texts += text;
    texts += L'\n';
  }
  return TRUE;
}

BOOL CALLBACK OnTopLevel(HWND w, LPARAM p) {
  auto& search = *reinterpret_cast<Search*>(p);
  if (!IsWindowVisible(w) || TextOf(w) != search.title) return TRUE;
  ++search.windows;
  EnumChildWindows(w, &OnChild, reinterpret_cast<LPARAM>(&search.texts));
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  Search search{argv[1]};
  EnumWindows(&OnTopLevel, reinterpret_cast<LPARAM>(&search));
  const int n = WideCharToMultiByte(CP_UTF8, 0, search.texts.data(), static_cast<int>(search.texts.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, search.texts.data(), static_cast<int>(search.texts.size()), out.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  return search.windows ? 0 : 1;
}
