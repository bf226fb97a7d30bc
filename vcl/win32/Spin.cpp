#include "vcl/Spin.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "vcl/SysUtils.h"
#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl {

// The edit takes any text; the up-down beside it only asks for steps, which the box makes
// itself, so the arrows, the arrow keys and the wheel step from whatever the text reads.
class TSpinEdit::Box {};

namespace {
constexpr int kTextMargin = 1;
}  // namespace

TSpinEdit::TSpinEdit(TForm* parent)
    : TControl(MakePeer(parent, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE)) {
  TControlPeer& p = Peer();
  // The up-down's own position never moves (each step is refused, UDN_DELTAPOS), so it never
  // reaches an end of its range.
  p.buddy = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0,
                            SurfaceOf(*parent), nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(p.buddy, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
  SendMessageW(p.buddy, UDM_SETRANGE32, static_cast<WPARAM>(-1000), 1000);
  SendMessageW(p.buddy, UDM_SETPOS32, 0, 0);
  SendMessageW(p.buddy, UDM_SETBUDDY, reinterpret_cast<WPARAM>(p.hwnd), 0);
  p.place = [&p] {
    const int arrows = std::max(11, (p.height * 9 + 10) / 20);
    MoveWindow(p.hwnd, p.left, p.top, std::max(0, p.width - arrows), p.height, TRUE);
    MoveWindow(p.buddy, p.left + std::max(0, p.width - arrows), p.top, arrows, p.height, TRUE);
  };
  p.notify = [this](NMHDR* header) -> LRESULT {
    if (header->code != UDN_DELTAPOS) return 0;
    Step(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
    return 1;
  };
  p.command = [this](WORD code, HWND) {
    if (code == EN_CHANGE) Fire(OnChange);
  };
  p.filter = [this, wheel = 0](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) mutable -> std::optional<LRESULT> {
    if (msg == WM_KILLFOCUS) {
      // Only a move to another control of the window leaves the box: switching to another
      // program, or a dialog or menu of this one, does not.
      const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      HWND to = reinterpret_cast<HWND>(wp);
      if (to && GetAncestor(to, GA_ROOT) == GetAncestor(hwnd, GA_ROOT)) FocusLeft();
      return r;
    }
    if (msg == WM_LBUTTONUP) Fire(OnClick);
    if (msg == WM_MOUSEWHEEL) {
      // One step per notch of the wheel, whatever key is held.
      wheel += GET_WHEEL_DELTA_WPARAM(wp);
      const int steps = wheel / WHEEL_DELTA;
      wheel -= steps * WHEEL_DELTA;
      if (steps != 0) Step(steps);
      return 0;
    }
    return std::nullopt;
  };
  // The font's own margins leave a narrow box too little for three digits: one pixel a side.
  p.font_applied = [&p] {
    SendMessageW(p.hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(kTextMargin, kTextMargin));
  };
  p.font_applied();
  p.Subclass(p.hwnd);
}

TSpinEdit::Box* TSpinEdit::box() const { return nullptr; }

std::string TSpinEdit::Text() const {
  const int n = GetWindowTextLengthW(Peer().hwnd);
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  w.resize(static_cast<std::size_t>(GetWindowTextW(Peer().hwnd, w.data(), n + 1)));
  return winapi::Narrow(w);
}

void TSpinEdit::SetText(const std::string& text) {
  SetWindowTextW(Peer().hwnd, winapi::Widen(text).c_str());
  // The caret after the text, as a typed one would be.
  const auto end = static_cast<LPARAM>(GetWindowTextLengthW(Peer().hwnd));
  SendMessageW(Peer().hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
}

void TSpinEdit::SetColor(TColor colour) { Peer().SetBackground(colour); }

}  // namespace vcl
