// Holds up Wine's server again and again, as its periodic registry save does: each pass saves
// HKLM\Software to a file (done inside the server, which answers nobody meanwhile) and says how
// long that took.
//   wine_server_stall FOLDER SECONDS
// Lines: "save MS" for each pass, "error WHAT CODE", "end".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool EnableBackupPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool ok = LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &p.Privileges[0].Luid) &&
                  AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::wstring file = std::wstring(argv[1], argv[1] + std::strlen(argv[1])) + L"\\stall.reg";
  const int seconds = std::atoi(argv[2]);
  if (!EnableBackupPrivilege()) {
    std::printf("error privilege %lu\n", GetLastError());
    return 2;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    std::printf("error open\n");
    return 2;
  }
  LARGE_INTEGER f, start, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&start);
  do {
    DeleteFileW(file.c_str());
    QueryPerformanceCounter(&a);
    const LONG r = RegSaveKeyW(key, file.c_str(), nullptr);
    QueryPerformanceCounter(&b);
    if (r != ERROR_SUCCESS) {
      std::printf("error save %ld\n", r);
      return 2;
    }
    std::printf("save %.1f\n", static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / f.QuadPart);
    std::fflush(stdout);
    Sleep(150);
  } while ((b.QuadPart - start.QuadPart) / f.QuadPart < seconds);
  DeleteFileW(file.c_str());
  RegCloseKey(key);
  std::printf("end\n");
  return 0;
}
