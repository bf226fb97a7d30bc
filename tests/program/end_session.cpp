// Sends a log-off's messages to the top-level window with the given title, as Windows does:
//     end_session.exe TITLE query    WM_QUERYENDSESSION; prints 1 if the window lets the
//                                    session end, 0 if not
//     end_session.exe TITLE cancel   WM_ENDSESSION with FALSE: the log-off was called off
// (another program refused it). Exits 1 when no such window shows.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window || !IsWindowVisible(window)) return 1;
  DWORD_PTR result = 0;
  if (wcscmp(argv[2], L"query") == 0) {
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &result)) return 3;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), result ? "1\n" : "0\n", 2, &written, nullptr);
    return 0;
  }
  if (wcscmp(argv[2], L"cancel") == 0)
    return SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &result) ? 0 : 3;
  return 2;
}
