// The context menu's stand-in, for a build without the Win32 menu: it records the request.
#include "vcl/Menus.h"

#include "vcl/Forms.h"
#include "tests/vcl/win32/StandIns.h"

namespace vcl_test {
PopupRequest last_popup;
const bool menu_is_stand_in = true;
}  // namespace vcl_test

namespace vcl {

void TMenuItem::Click() {
  if (OnClick) Application->Dispatch([&] { OnClick(this); });
}

TMenuItem* TPopupMenu::Add(const std::string& name, const std::string& caption) {
  auto item = std::make_unique<TMenuItem>();
  item->Name = name;
  item->Caption = caption;
  items_.push_back(std::move(item));
  return items_.back().get();
}

void TPopupMenu::Popup(int X, int Y) {
  ++vcl_test::last_popup.count;
  vcl_test::last_popup.x = X;
  vcl_test::last_popup.y = Y;
}

}  // namespace vcl
