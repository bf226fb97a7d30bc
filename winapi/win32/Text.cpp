#include "winapi/win32/Text.h"

#include <windows.h>

#include <climits>

#include "winapi/SystemText.h"

namespace winapi {

namespace {

std::wstring ToWide(UINT codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, out.data(), n);
  return out;
}

// The code page of the system locale. GetACP() would give this process's, which the manifest
// makes UTF-8; the registry's Nls\CodePage\ACP is what Wine rewrites to the last process's.
UINT SystemAnsiCodePage() {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  DWORD codePage = 0;
  // Wine answers LOCALE_NAME_SYSTEM_DEFAULT with nothing, so the locale is asked by name.
  if (GetSystemDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0 &&
      GetLocaleInfoEx(locale, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&codePage), sizeof(codePage) / sizeof(wchar_t)) > 0 &&
      codePage != 0) {
    return codePage;
  }
  // A locale with no code page of its own (a Unicode-only one) has CP_ACP 0 here.
  return CP_UTF8;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemTextToUtf8(std::string_view bytes) { return Narrow(ToWide(SystemAnsiCodePage(), bytes)); }

std::optional<std::string> Utf8ToSystemText(std::string_view utf8) {
  const UINT codePage = SystemAnsiCodePage();
  // A system set to UTF-8 ("Beta: Use Unicode UTF-8") takes every character as it is.
  if (codePage == CP_UTF8) return std::string(utf8);
  if (utf8.empty()) return std::string();
  const std::wstring wide = Widen(utf8);
  if (wide.empty() || wide.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(wide.size());
  // No best fit: "ě" must not quietly become "e" in a file name.
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                    nullptr, &lossy);
  if (n <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, nullptr, &lossy);
  if (lossy) return std::nullopt;
  return out;
}

}  // namespace winapi
