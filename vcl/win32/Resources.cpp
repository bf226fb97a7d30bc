#include "vcl/Resources.h"

#include <windows.h>

#include "winapi/win32/Text.h"

namespace vcl {

std::optional<std::string> ReadResource(const std::string& name) {
  // Resource names are upper case in the program file; the lookup ignores case.
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, winapi::Widen(name).c_str(), RT_RCDATA);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace vcl
