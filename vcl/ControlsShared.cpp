// What the controls do the same on every platform: the bookkeeping around the backend's calls.
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace vcl {

void TLabel::SetAutoSize(bool on) {
  auto_size_ = on;
  AdjustSize();
}

void TLabel::SetTransparent(bool on) {
  transparent_ = on;
  UpdateBackground();
}

void TLabel::SetColor(TColor colour) {
  colour_ = colour;
  UpdateBackground();
}

void TRadioGroup::UserChose(int index) {
  if (index == reported_) return;
  reported_ = index;
  Fire(OnClick);
}

void TRadioGroup::ContextMenu(int x, int y) {
  if (!PopupMenu) return;
  PopupMenu->Popup(x, y);
}

}  // namespace vcl
