// What every platform's context menu shares: the items and their handler guard. Popup is the
// backend's.
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace vcl {

void TMenuItem::Click() {
  if (!OnClick) return;
  if (Application) {
    Application->Dispatch([&] { OnClick(this); });
  } else {
    OnClick(this);
  }
}

TMenuItem* TPopupMenu::Add(const std::string& name, const std::string& caption) {
  auto item = std::make_unique<TMenuItem>();
  item->Name = name;
  item->Caption = caption;
  items_.push_back(std::move(item));
  return items_.back().get();
}

}  // namespace vcl
