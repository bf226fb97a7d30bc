#include "vcl/Menus.h"

#include <windows.h>

#include "winapi/win32/Text.h"

namespace vcl {

namespace {

// A menu needs a window of this thread to own it; without an active one, a hidden one stands in.
class MenuOwner {
 public:
  MenuOwner() : window_(GetActiveWindow()) {
    if (window_) return;
    own_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    window_ = own_;
    // Otherwise the menu would not close on a click outside it.
    if (window_) SetForegroundWindow(window_);
  }
  ~MenuOwner() {
    if (own_) DestroyWindow(own_);
  }
  MenuOwner(const MenuOwner&) = delete;
  MenuOwner& operator=(const MenuOwner&) = delete;
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
  HWND own_ = nullptr;
};

}  // namespace

void TPopupMenu::Popup(int X, int Y) {
  if (items_.empty()) return;
  TMenuItem* chosen = nullptr;
  {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Commands count from 1: 0 is what the call returns for no choice.
      AppendMenuW(menu, MF_STRING, i + 1, winapi::Widen(items_[i]->Caption).c_str());
    }
    MenuOwner owner;
    const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON;
    const BOOL picked = TrackPopupMenuEx(menu, flags, X, Y, owner.window(), nullptr);
    DestroyMenu(menu);
    if (picked > 0 && static_cast<std::size_t>(picked) <= items_.size()) {
      chosen = items_[static_cast<std::size_t>(picked) - 1].get();
    }
  }
  // The menu is destroyed by now: nothing of it is on screen or holding the mouse.
  if (chosen) chosen->Click();
}

}  // namespace vcl
