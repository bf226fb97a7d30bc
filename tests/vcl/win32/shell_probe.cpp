// Shows one dialog, box or menu of the component layer and writes what came back, for
// shell_dialogs_test.py to drive through the X server. A thread of its own writes what the
// window shows (its title, the file types, the name box, a box's text) once it is up.
//   shell_probe open OUT INITIALDIR TITLE FILTER [LASTNAME]
//   shell_probe message OUT
//   shell_probe menu OUT
// OUT gets "1" or "0" and the name chosen, then the current folder before and after; OUT.seen
// what the window showed. All of it UTF-8.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "winapi/win32/Text.h"

namespace {

// What the message box of the message case says: markup and names outside any ANSI code page.
const char* const kMessage = "Sound \"<Take & 2>\" \xc3\x9c\xe2\x82\xac could not be read";

std::string Out;

void WriteFile(const std::string& path, const std::string& text) {
  if (FILE* f = _wfopen(winapi::Widen(path).c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string WindowText(HWND window) {
  wchar_t text[4096];
  const int n = GetWindowTextW(window, text, 4096);
  return winapi::Narrow(std::wstring_view(text, static_cast<std::size_t>(n > 0 ? n : 0)));
}

std::string ClassOf(HWND window) {
  wchar_t name[256];
  const int n = GetClassNameW(window, name, 256);
  return winapi::Narrow(std::wstring_view(name, static_cast<std::size_t>(n > 0 ? n : 0)));
}

// A visible top-level window of that class on that thread, waited for.
HWND WaitForWindow(DWORD thread, const char* cls) {
  struct Search {
    const char* cls;
    HWND found;
  } search{cls, nullptr};
  for (int i = 0; i < 600 && !search.found; ++i) {
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (IsWindowVisible(w) && ClassOf(w) == s->cls) {
            s->found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

std::string ComboItems(HWND combo) {
  std::string out;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::wstring item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    item.resize(wcsnlen(item.c_str(), item.size()));
    if (i) out += "|";
    out += winapi::Narrow(item);
  }
  return out;
}

// The dialog's title, its file types, and what its name box holds.
void WatchOpenDialog(DWORD thread) {
  HWND dialog = WaitForWindow(thread, "#32770");
  if (!dialog) return;
  std::string seen = "title=" + WindowText(dialog) + "\n";
  seen += "types=" + ComboItems(GetDlgItem(dialog, 0x470 /* cmb1 */)) + "\n";
  HWND name = GetDlgItem(dialog, 0x47c /* cmb13 */);
  if (!name) name = GetDlgItem(dialog, 0x480 /* edt1 */);
  seen += "name=" + (name ? WindowText(name) : std::string()) + "\n";
  WriteFile(Out + ".seen", seen);
}

// The box's title and the text of its static controls.
void WatchMessageBox(DWORD thread) {
  HWND box = WaitForWindow(thread, "#32770");
  if (!box) return;
  std::string seen = "title=" + WindowText(box) + "\n";
  EnumChildWindows(
      box,
      [](HWND w, LPARAM p) -> BOOL {
        if (ClassOf(w) == "Static" && GetWindowTextLengthW(w) > 0) *reinterpret_cast<std::string*>(p) += "text=" + WindowText(w) + "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  WriteFile(Out + ".seen", seen);
}

// The menu's items, once it shows.
void WatchMenu(DWORD thread) {
  HWND menu = nullptr;
  for (int i = 0; i < 600 && !menu; ++i) {
    menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu)) {
      menu = nullptr;
      Sleep(50);
    }
  }
  (void)thread;
  WriteFile(Out + ".seen", menu ? "menu=shown\n" : "menu=none\n");
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, folder);
  return std::wstring(folder, n);
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(winapi::Narrow(wargv[i]));
  if (args.size() < 3) return 2;
  Out = args[2];
  int app_argc = 1;
  char app_name[] = "shell_probe";
  char* app_argv[] = {app_name, nullptr};
  vcl::TApplication application(app_argc, app_argv);
  const DWORD thread = GetCurrentThreadId();
  const std::string before = winapi::Narrow(CurrentFolder());

  if (args[1] == "open" && args.size() >= 6) {
    std::thread watch(WatchOpenDialog, thread);
    vcl::TOpenDialog dialog;
    dialog.InitialDir = args[3];
    dialog.Title = args[4];
    dialog.Filter = args[5];
    if (args.size() >= 7) dialog.FileName = args[6];
    const bool chosen = dialog.Execute();
    watch.join();
    WriteFile(Out, std::string(chosen ? "1" : "0") + "\n" + dialog.FileName + "\n" + before + "\n" +
                       winapi::Narrow(CurrentFolder()) + "\n");
    return 0;
  }
  if (args[1] == "message") {
    std::thread watch(WatchMessageBox, thread);
    vcl::ShowMessage(kMessage);
    watch.join();
    WriteFile(Out, vcl::Application->Title() + "\n" + kMessage + "\n");
    return 0;
  }
  if (args[1] == "menu") {
    // A window of the program's own, as the form is, owns the menu.
    HWND owner = CreateWindowExW(0, L"STATIC", L"Shell probe menu owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
    std::thread watch(WatchMenu, thread);
    vcl::TPopupMenu menu;
    std::string clicked;
    bool menu_gone = false;
    for (const char* caption : {"&Replace sound...", "\xc3\x9c\xe2\x82\xac item", "Third"}) {
      vcl::TMenuItem* item = menu.Add(caption, caption);
      item->OnClick = [&clicked, &menu_gone, caption](vcl::TObject*) {
        clicked = caption;
        HWND shown = FindWindowW(L"#32768", nullptr);
        menu_gone = !shown || !IsWindowVisible(shown);
      };
    }
    menu.Popup(150, 150);
    watch.join();
    WriteFile(Out, clicked + "\n" + (menu_gone ? "gone" : "still shown") + "\n");
    DestroyWindow(owner);
    return 0;
  }
  return 2;
}
