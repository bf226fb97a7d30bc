#include "vcl/Memo.h"

#include <algorithm>

#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"


namespace vcl {

namespace {

std::string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  w.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, w.data(), n + 1)));
  return winapi::Narrow(w);
}

int BlankWidth(const TControlPeer& peer) {
  HDC dc = GetDC(peer.hwnd);
  HGDIOBJ old = SelectObject(dc, peer.Font());
  SIZE blank{};
  GetTextExtentPoint32W(dc, L" ", 1, &blank);
  SelectObject(dc, old);
  ReleaseDC(peer.hwnd, dc);
  return blank.cx;
}

bool IsReadOnly(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY) != 0; }

}  // namespace

TEdit::TEdit(TForm* parent) : TCustomEdit(MakePeer(parent, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE)) {
  Peer().command = [this](WORD code, HWND) {
    if (code == EN_CHANGE) Fire(OnChange);
  };
}

std::string TEdit::Text() const { return TextOf(Peer().hwnd); }
void TEdit::SetText(const std::string& text) {
  if (text != Text()) SetWindowTextW(Peer().hwnd, winapi::Widen(text).c_str());
}
bool TEdit::ReadOnly() const { return IsReadOnly(Peer().hwnd); }
void TEdit::SetReadOnly(bool on) { SendMessageW(Peer().hwnd, EM_SETREADONLY, on, 0); }

// The platform's multi-line edit keeps CR LF as its line break, and a lone CR or LF as a
// character of the line.
class TMemo::Box {};

TMemo::TMemo(TForm* parent)
    : TCustomEdit(MakePeer(parent, L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP,
                           WS_EX_CLIENTEDGE)) {
  Peer().command = [this](WORD code, HWND) {
    if (code == EN_CHANGE) Fire(OnChange);
  };
  // Tab moves the focus on, as a dialog's other controls do; the edit would take it as text.
  Peer().filter = [this](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_GETDLGCODE) {
      LRESULT code = DefSubclassProc(hwnd, msg, wp, lp);
      const auto* m = reinterpret_cast<const MSG*>(lp);
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB) code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
      return code & ~DLGC_HASSETSEL;
    }
    if (msg == WM_SIZE) {
      // The edit resets its text rectangle on a resize; the one set stays in force, as far
      // from each edge as it was (a new density resizes the memo, not its margins).
      const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
      const SIZE was = Peer().client_size;
      if (text_rect_ && was.cx > 0 && was.cy > 0) {
        const TRect now = ClientRect();
        text_rect_->Right += now.Right - was.cx;
        text_rect_->Bottom += now.Bottom - was.cy;
      }
      UpdateMargins();
      return r;
    }
    return std::nullopt;
  };
  // A new font gives the edit margins of its own inside the text rectangle, which would take
  // a memo's lines narrower than the rectangle the program set: none, and the rectangle again.
  Peer().font_applied = [this] {
    SendMessageW(Peer().hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    UpdateMargins();
  };
  Peer().Subclass(Peer().hwnd);
  SetScrollBars(TScrollStyle::ssNone);
  Peer().font_applied();
}

TMemo::Box* TMemo::box() const { return nullptr; }

std::string TMemo::Text() const { return TextOf(Peer().hwnd); }
void TMemo::SetText(const std::string& text) {
  if (text != Text()) SetWindowTextW(Peer().hwnd, winapi::Widen(text).c_str());
}
bool TMemo::ReadOnly() const { return IsReadOnly(Peer().hwnd); }
void TMemo::SetReadOnly(bool on) { SendMessageW(Peer().hwnd, EM_SETREADONLY, on, 0); }

bool TMemo::WordWrap() const { return (GetWindowLongW(Peer().hwnd, GWL_STYLE) & ES_AUTOHSCROLL) == 0; }

void TMemo::SetWordWrap(bool on) {
  if (on == WordWrap()) return;
  // The edit reads ES_AUTOHSCROLL when it lays its lines out: a new style and the text again.
  LONG style = GetWindowLongW(Peer().hwnd, GWL_STYLE);
  SetWindowLongW(Peer().hwnd, GWL_STYLE, on ? (style & ~ES_AUTOHSCROLL) : (style | ES_AUTOHSCROLL));
  const std::string text = Text();
  SetWindowTextW(Peer().hwnd, winapi::Widen(text).c_str());
  UpdateMargins();
}

void TMemo::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
  const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
  LONG s = GetWindowLongW(Peer().hwnd, GWL_STYLE) & ~(WS_VSCROLL | WS_HSCROLL);
  if (vertical) s |= WS_VSCROLL;
  if (horizontal) s |= WS_HSCROLL;
  SetWindowLongW(Peer().hwnd, GWL_STYLE, s);
  SetWindowPos(Peer().hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ShowScrollBar(Peer().hwnd, SB_VERT, vertical);
  ShowScrollBar(Peer().hwnd, SB_HORZ, horizontal);
  if (vertical) EnableScrollBar(Peer().hwnd, SB_VERT, ESB_ENABLE_BOTH);
  // The client area changed under a rectangle that stays where it was.
  UpdateMargins();
}

void TMemo::SetColor(TColor colour) { Peer().SetBackground(colour); }

TRect TMemo::ClientRect() const {
  RECT r;
  GetClientRect(Peer().hwnd, &r);
  return TRect{0, 0, std::max<std::int32_t>(0, r.right), std::max<std::int32_t>(0, r.bottom)};
}

void TMemo::UpdateMargins() {
  const TRect client = ClientRect();
  Peer().client_size = {client.Right, client.Bottom};
  TRect text = TextRect();
  if (!text_rect_) {
    // Until a rectangle is set the gap counts from the control's outer edge: the sunken edge
    // takes most of it, and the lines keep the width the layout's hard breaks were made for.
    const int edge = GetSystemMetrics(SM_CXEDGE);
    text.Left = std::max(0, text.Left - edge);
    text.Right = std::min(client.Right, text.Right + edge);
  }
  // 64-bit, since a rectangle may hold any 32-bit edges; the part outside the client area goes.
  const std::int64_t width = client.Right;
  const std::int64_t height = client.Bottom;
  const std::int64_t left = std::clamp<std::int64_t>(text.Left, 0, width);
  const std::int64_t top = std::clamp<std::int64_t>(text.Top, 0, height);
  const std::int64_t right = std::clamp<std::int64_t>(text.Right, left, width);
  const std::int64_t bottom = std::clamp<std::int64_t>(text.Bottom, top, height);
  // A blank that ends a line takes no room there, as the Linux toolkit wraps: the edit counts
  // it, so the rectangle reaches one blank further right, where nothing but blanks can fall.
  const std::int64_t hang = WordWrap() ? BlankWidth(Peer()) : 0;
  const RECT want{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right + hang),
                  static_cast<LONG>(bottom)};
  RECT r = want;
  SendMessageW(Peer().hwnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The edit may take its border off the rectangle it is given (Wine's does, a pixel a side):
  // given that much more, the lines get the width and the top that were asked for. The bottom
  // it rounds to whole lines.
  RECT got{};
  SendMessageW(Peer().hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  if (got.left != want.left || got.right != want.right || got.top != want.top) {
    r = {2 * want.left - got.left, 2 * want.top - got.top, 2 * want.right - got.right, want.bottom};
    SendMessageW(Peer().hwnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  }
}

}  // namespace vcl
