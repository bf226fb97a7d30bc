// The resources, the manifest's settings and the shell opener, in a program that holds the
// program file's own resources.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Resources.h"
#include "vcl/ShellApi.h"

namespace {

// Binary mode keeps line ends as they are, so the result can be compared byte for byte. A file
// that cannot be opened yields an empty string rather than an error, so callers must check for
// that.
std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Resources, TheLayoutIsHeldWholeUnderItsName) {
  const std::string layout = FileBytes(TAKTORA_LAYOUT_FILE);
  ASSERT_FALSE(layout.empty());
  // Both spellings must find the same bytes, so the lookup has to ignore case.
  for (const char* name : {"TFORM1", "tform1"}) {
    const auto held = vcl::ReadResource(name);
    ASSERT_TRUE(held) << name;
    EXPECT_EQ(*held, layout) << name;
  }
  // An unknown or empty name gives no value at all, which is distinct from a resource of zero
  // length.
  EXPECT_FALSE(vcl::ReadResource("TFORM2"));
  EXPECT_FALSE(vcl::ReadResource(""));
}

// What the manifest asks of the system, as the running program sees it.
TEST(Manifest, UnicodeCodePageDpiAndControlsSix) {
  // 65001 is UTF-8, so the Win32 "A" functions take and return UTF-8 in this process.
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_TRUE(AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) ||
              AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  // Loaded by bare name, so the manifest's activation context decides which copy of the library
  // answers.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_TRUE(controls);
  auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(controls, "DllGetVersion")));
  ASSERT_TRUE(get_version);
  DLLVERSIONINFO info{};
  // The size must be filled in before the call, since the library uses it to tell which structure
  // it was given.
  info.cbSize = sizeof info;
  ASSERT_EQ(get_version(&info), S_OK);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(controls, path, MAX_PATH);
  // Windows reports 6 for the side-by-side copy; Wine's copy sits in winsxs under the 6.0 name.
  const std::wstring where(path);
  EXPECT_TRUE(info.dwMajorVersion == 6u || where.find(L"common-controls_6595b64144ccf1df_6.") != std::wstring::npos)
      << info.dwMajorVersion << " " << std::string(where.begin(), where.end());
}

TEST(VersionResource, NamesTheProductAndItsVersion) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  // Looks up one string in the US English, Unicode table. The pointer received points into block,
  // which must therefore outlive it; wcsnlen drops the terminating zero that length may count. A
  // missing key gives an empty string, so the comparison below fails instead of crashing.
  auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return std::wstring();
    return std::wstring(value, wcsnlen(value, length));
  };
  EXPECT_EQ(text(L"ProductName"), L"Taktora");
  EXPECT_EQ(text(L"ProductVersion"), TAKTORA_VERSION_W);
  EXPECT_EQ(text(L"OriginalFilename"), L"Taktora2.exe");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query gives the fixed part, whose upper version word packs two numbers: 0x00020001
  // would be major 2, minor 1.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), TAKTORA_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), TAKTORA_VERSION_MINOR);
}

TEST(IconResource, LoadsAtSmallAndLargeSizes) {
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_TRUE(icon) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo hands out new bitmaps that the caller owns, so they are deleted apart from the
    // icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(ShellOpen, GoesToTheOpenerInPlaceAndBack) {
  std::vector<std::string> opened;
  // The recorder holds opened by reference, so it must be out of place again before this test
  // returns.
  const vcl::TShellOpener previous = vcl::SetShellOpener([&](const std::string& t) { opened.push_back(t); });
  ASSERT_TRUE(previous);
  vcl::ShellOpen("https://taktora.example.org/?a=1&b=\xc3\x9c");
  vcl::ShellOpen("C:\\Users\\\xc3\x9c\xe2\x82\xac\\notes.txt");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://taktora.example.org/?a=1&b=\xc3\x9c",
                                              "C:\\Users\\\xc3\x9c\xe2\x82\xac\\notes.txt"}));
  // An empty opener puts the shell's back and hands over the recorder.
  const vcl::TShellOpener recorder = vcl::SetShellOpener(nullptr);
  // Called directly, the recorder adds the third entry, which proves that it was the one handed
  // back.
  recorder("again");
  EXPECT_EQ(opened.size(), 3u);
  vcl::SetShellOpener(previous);
}

// A close asked for before the window runs refuses the dialog: no dialog loop may hold the end.
TEST(OpenDialog, RefusedWhileTheApplicationIsClosing) {
  int argc = 1;
  char name[] = "vcl_shell_tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication application(argc, argv);
  vcl::Application->RequestClose();
  // Makes sure the flag is set first, so that the false from Execute below can be put down to the
  // refusal.
  ASSERT_TRUE(vcl::Application->ClosePending());
  vcl::TOpenDialog dialog;
  dialog.Title = "Must not show";
  dialog.FileName = "Z:\\tmp\\kept.wav";
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "Z:\\tmp\\kept.wav");
}

}  // namespace
