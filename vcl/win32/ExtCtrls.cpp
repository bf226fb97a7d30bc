#include "vcl/ExtCtrls.h"

#include <windows.h>

#include <windowsx.h>

#include <algorithm>

#include "vcl/LayoutRules.h"
#include "vcl/SysUtils.h"
#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl {

namespace {

void PlaceItems(TControlPeer& p) {
  const auto rows = layout::RadioRows(p.width, p.height, static_cast<int>(p.items.size()), LineHeightOf(p.Font()));
  for (std::size_t i = 0; i < p.items.size(); ++i)
    MoveWindow(p.items[i], rows[i].left, rows[i].top, rows[i].width, rows[i].height, TRUE);
}

int Chosen(const TControlPeer& p) {
  for (std::size_t i = 0; i < p.items.size(); ++i)
    if (SendMessageW(p.items[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  return -1;
}

// Tab stops at the chosen item (the first while none is), so Tab enters the group on the
// choice and leaves it with the next press; the arrows move among the items.
void UpdateTabStop(TControlPeer& p) {
  int stop = Chosen(p);
  if (stop < 0) stop = 0;
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    LONG style = GetWindowLongW(p.items[i], GWL_STYLE);
    style = static_cast<int>(i) == stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
    SetWindowLongW(p.items[i], GWL_STYLE, style);
  }
}

void Check(TControlPeer& p, int index) {
  for (std::size_t i = 0; i < p.items.size(); ++i)
    SendMessageW(p.items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
  UpdateTabStop(p);
}

HWND ItemAt(const TControlPeer& p, int index) {
  if (index < 0 || index >= static_cast<int>(p.items.size()))
    throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  return p.items[static_cast<std::size_t>(index)];
}

}  // namespace

TRadioGroup::TRadioGroup(TForm* parent)
    : TControl(MakePeer(parent, L"BUTTON", BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT)) {
  TControlPeer& p = Peer();
  p.place = [&p] {
    MoveWindow(p.hwnd, p.left, p.top, p.width, p.height, TRUE);
    PlaceItems(p);
  };
  p.font_changed = [&p] { PlaceItems(p); };
  p.command = [this, &p](WORD code, HWND from) {
    if (code != BN_CLICKED) return;
    const auto it = std::find(p.items.begin(), p.items.end(), from);
    if (it == p.items.end()) return;
    const int index = static_cast<int>(it - p.items.begin());
    Check(p, index);
    UserChose(index);
  };
  p.context_menu = [this](int x, int y) { ContextMenu(x, y); };
  // The items' notifications reach the box; the surface hands them to this peer.
  p.filter = [this, &p](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (hwnd != p.hwnd) {
      // An item: the arrows move the choice, wrapping at the ends, as the dialog manager does.
      if (msg == WM_GETDLGCODE) return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTARROWS | ButtonKeyCharCode(lp);
      if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN || wp == VK_LEFT || wp == VK_RIGHT)) {
        const int n = static_cast<int>(p.items.size());
        const int at = static_cast<int>(std::find(p.items.begin(), p.items.end(), hwnd) - p.items.begin());
        const int next = (at + ((wp == VK_UP || wp == VK_LEFT) ? n - 1 : 1)) % n;
        Check(p, next);
        ::SetFocus(p.items[static_cast<std::size_t>(next)]);
        UserChose(next);
        return 0;
      }
      return std::nullopt;
    }
    switch (msg) {
      case WM_ERASEBKGND: {
        // A group box draws its frame and caption only; the surface does not paint under it.
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wp), &r, p.BackgroundBrush());
        return TRUE;
      }
      case WM_PRINTCLIENT:
        // Themed items ask for what lies behind them this way: the form's colour, nothing of
        // the frame, which they do not reach.
        {
          RECT r;
          GetClientRect(hwnd, &r);
          FillRect(reinterpret_cast<HDC>(wp), &r, p.BackgroundBrush());
          return 0;
        }
      case WM_COMMAND:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(hwnd), msg, wp, lp);
    }
    return std::nullopt;
  };
  p.Subclass(p.hwnd);
}

std::string TRadioGroup::Caption() const { return Peer().text; }
void TRadioGroup::SetCaption(const std::string& caption) {
  Peer().text = caption;
  SetWindowTextW(Peer().hwnd, ToCaption(caption).c_str());
}

int TRadioGroup::TItems::Count() const { return static_cast<int>(owner_->Peer().items.size()); }

std::string TRadioGroup::TItems::Get(int index) const {
  ItemAt(owner_->Peer(), index);
  return owner_->Peer().item_texts[static_cast<std::size_t>(index)];
}

void TRadioGroup::TItems::Set(int index, const std::string& caption) {
  HWND item = ItemAt(owner_->Peer(), index);
  owner_->Peer().item_texts[static_cast<std::size_t>(index)] = caption;
  SetWindowTextW(item, ToCaption(caption).c_str());
}

void TRadioGroup::TItems::Add(const std::string& caption) {
  TControlPeer& p = owner_->Peer();
  HWND item = CreateWindowExW(0, L"BUTTON", ToCaption(caption).c_str(),
                              WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (p.items.empty() ? WS_GROUP : 0), 0, 0, 0,
                              0, p.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(item, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
  SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(p.Font()), TRUE);
  p.items.push_back(item);
  p.item_texts.push_back(caption);
  // The arrows move the choice, wrapping at the ends, as the dialog manager moves it.
  p.Subclass(item);
  UpdateTabStop(p);
  PlaceItems(p);
}

int TRadioGroup::ItemIndex() const { return Chosen(Peer()); }

void TRadioGroup::SetItemIndex(int index) {
  TControlPeer& p = Peer();
  Check(p, index >= 0 && index < static_cast<int>(p.items.size()) ? index : -1);
  reported_ = ItemIndex();
}

TBevel::TBevel(TForm* parent) : TControl(MakePeer(parent, L"STATIC", SS_OWNERDRAW)) {
  Peer().draw = [this](const DRAWITEMSTRUCT& item) {
    RECT r = item.rcItem;
    // The bevel lies over the whole surface, which does not paint beneath it: the form's
    // colour is the bevel's to fill.
    FillRect(item.hDC, &r, Peer().BackgroundBrush());
    const bool lowered = style_ == TBevelStyle::bsLowered;
    switch (shape_) {
      case TBevelShape::bsBox: DrawEdge(item.hDC, &r, lowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT); break;
      case TBevelShape::bsFrame: DrawEdge(item.hDC, &r, lowered ? EDGE_ETCHED : EDGE_BUMP, BF_RECT); break;
      case TBevelShape::bsSpacer: break;
    }
  };
  // Drawn under the controls that lie on it, whatever the tab order does to the stacking.
  parent->Peer().underlays.push_back(Peer().hwnd);
  parent->Peer().SinkUnderlays();
  SetFrame(shape_, style_);
}

void TBevel::SetShape(TBevelShape shape) { SetFrame(shape, style_); }
void TBevel::SetStyle(TBevelStyle style) { SetFrame(shape_, style); }

void TBevel::SetFrame(TBevelShape shape, TBevelStyle style) {
  shape_ = shape;
  style_ = style;
  InvalidateRect(Peer().hwnd, nullptr, TRUE);
}

}  // namespace vcl
