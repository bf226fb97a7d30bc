#include "vcl/StdCtrls.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl {

namespace {

bool IsEnterKey(UINT msg, WPARAM wp) { return (msg == WM_KEYDOWN || msg == WM_KEYUP) && wp == VK_RETURN; }

}  // namespace

TButton::TButton(TForm* parent) : TControl(MakePeer(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP)) {
  Peer().command = [this](WORD code, HWND) {
    if (code == BN_CLICKED) Fire(OnClick);
  };
  // Enter presses the focused button as Space does: down on the press, the click on the
  // release. Never the default button: only a button that holds the focus reacts to a key.
  Peer().filter = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_GETDLGCODE) {
      const auto* m = reinterpret_cast<const MSG*>(lp);
      LRESULT code = DefSubclassProc(hwnd, msg, wp, lp) & ~DLGC_DEFPUSHBUTTON;
      if (m && IsEnterKey(m->message, m->wParam)) code |= DLGC_WANTMESSAGE;
      return code | DLGC_UNDEFPUSHBUTTON | ButtonKeyCharCode(lp);
    }
    if (IsEnterKey(msg, wp)) return DefSubclassProc(hwnd, msg, VK_SPACE, lp);
    if (msg == WM_CHAR && wp == L'\r') return 0;
    return std::nullopt;
  };
  Peer().Subclass(Peer().hwnd);
}

std::string TButton::Caption() const { return Peer().text; }
void TButton::SetCaption(const std::string& caption) {
  Peer().text = caption;
  // A themed button paints itself inside WM_SETTEXT, which under Wine takes 3 to 5 ms, and the
  // Start and Stop steps set the caption just before their sound call: the text is set as any
  // window's is, and the button paints it at the next look at the queue.
  const std::wstring text = ToCaption(caption);
  DefWindowProcW(Peer().hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(Peer().hwnd, nullptr, TRUE);
}

void TButton::Click() {
  SetFocus();
  if (Focused()) Fire(OnClick);
}

namespace {

// The text's extent in the control's font: wrapped at the width, or on its own lines.
SIZE MeasureText(const TControlPeer& peer, const std::string& text, bool wrap, int width) {
  HDC dc = GetDC(peer.hwnd);
  HGDIOBJ old = SelectObject(dc, peer.Font());
  const std::wstring w = winapi::Widen(text);
  RECT r{0, 0, std::max(1, width), 0};
  UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : 0);
  if (w.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    r.right = wrap ? width : 0;
    r.bottom = tm.tmHeight;
  } else {
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, flags);
  }
  SelectObject(dc, old);
  ReleaseDC(peer.hwnd, dc);
  return {r.right - r.left, r.bottom - r.top};
}

constexpr DWORD kLabelStyle = SS_NOPREFIX;

DWORD AlignmentStyle(TAlignment a) {
  switch (a) {
    case TAlignment::taCenter: return SS_CENTER;
    case TAlignment::taRightJustify: return SS_RIGHT;
    case TAlignment::taLeftJustify: break;
  }
  return SS_LEFT;
}

}  // namespace

bool IsLink(HWND hwnd);

namespace {

bool Wraps(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) != SS_LEFTNOWORDWRAP; }

// Scaled to another density the font and the label do not shrink by quite the same ratio (the
// font by the density, the label by the font's new text height), so a caption that filled its
// label at design can need a line more than the label holds. It is then set a little narrower,
// never below 85 %, rather than losing its last line.
void FitCaption(TControlPeer& p) {
  if (IsLink(p.hwnd)) return;
  HFONT base = p.Font();
  HFONT chosen = base;
  RECT client;
  GetClientRect(p.hwnd, &client);
  if (Wraps(p.hwnd) && !p.text.empty() && client.right > 0) {
    LOGFONTW lf{};
    GetObjectW(base, sizeof lf, &lf);
    HDC dc = GetDC(p.hwnd);
    HGDIOBJ old = SelectObject(dc, base);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const std::wstring w = winapi::Widen(p.text);
    for (int stretch = 100; stretch >= 85; stretch -= 3) {
      HFONT f = base;
      if (stretch < 100) {
        LOGFONTW narrow = lf;
        narrow.lfWidth = std::max<LONG>(1, tm.tmAveCharWidth * stretch / 100);
        f = CreateFontIndirectW(&narrow);
      }
      SelectObject(dc, f);
      RECT r{0, 0, client.right, 0};
      DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
      SelectObject(dc, base);
      if (chosen != base) DeleteObject(chosen);
      chosen = f;
      if (r.bottom <= client.bottom) break;
    }
    SelectObject(dc, old);
    ReleaseDC(p.hwnd, dc);
  }
  if (p.fitted_font && p.fitted_font != chosen) DeleteObject(p.fitted_font);
  p.fitted_font = chosen == base ? nullptr : chosen;
  SendMessageW(p.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
}

}  // namespace

TLabel::TLabel(TForm* parent) : TLabel(MakePeer(parent, L"STATIC", kLabelStyle | SS_LEFTNOWORDWRAP), true) {
  TControlPeer& p = Peer();
  p.font_applied = [&p] { FitCaption(p); };
  p.place = [&p] {
    MoveWindow(p.hwnd, p.left, p.top, p.width, p.height, TRUE);
    FitCaption(p);
  };
}

TLabel::TLabel(TControlPeer* peer, bool auto_size) : TControl(peer), auto_size_(auto_size) {}

std::wstring LinkMarkup(const std::string& caption);

std::string TLabel::Caption() const { return Peer().text; }
void TLabel::SetCaption(const std::string& caption) {
  Peer().text = caption;
  SetWindowTextW(Peer().hwnd, (IsLink(Peer().hwnd) ? LinkMarkup(caption) : winapi::Widen(caption)).c_str());
  AdjustSize();
  FitCaption(Peer());
  if (Peer().named) Peer().named->Peer().label_name = caption;
  // The link's window text is its markup: its name is the caption.
  if (IsLink(Peer().hwnd)) Peer().label_name = caption;
}

bool IsLink(HWND hwnd) {
  wchar_t name[16];
  GetClassNameW(hwnd, name, 16);
  return _wcsicmp(name, L"STATIC") != 0;
}

bool TLabel::WordWrap() const { return !IsLink(Peer().hwnd) && Wraps(Peer().hwnd); }

void TLabel::SetWordWrap(bool on) {
  LONG style = GetWindowLongW(Peer().hwnd, GWL_STYLE);
  const LONG type = style & SS_TYPEMASK;
  if (on && type == SS_LEFTNOWORDWRAP) style = (style & ~SS_TYPEMASK) | SS_LEFT;
  if (!on && type != SS_LEFTNOWORDWRAP) style = (style & ~SS_TYPEMASK) | SS_LEFTNOWORDWRAP;
  SetWindowLongW(Peer().hwnd, GWL_STYLE, style);
  InvalidateRect(Peer().hwnd, nullptr, TRUE);
  AdjustSize();
  FitCaption(Peer());
}

void TLabel::SetAlignment(TAlignment alignment) {
  LONG style = GetWindowLongW(Peer().hwnd, GWL_STYLE);
  if (!IsLink(Peer().hwnd)) {
    // Text that does not wrap stays unwrapped only when left aligned.
    if (alignment != TAlignment::taLeftJustify || (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP)
      style = (style & ~SS_TYPEMASK) | AlignmentStyle(alignment);
  } else {
    // The link aligns its text through its own styles.
    style &= ~(LWS_RIGHT);
    if (alignment == TAlignment::taRightJustify) style |= LWS_RIGHT;
    SetPropW(Peer().hwnd, L"TaktoraCentre", reinterpret_cast<HANDLE>(alignment == TAlignment::taCenter ? 1 : 0));
  }
  SetWindowLongW(Peer().hwnd, GWL_STYLE, style);
  InvalidateRect(Peer().hwnd, nullptr, TRUE);
}

void TLabel::AdjustSize() {
  if (!auto_size_) return;
  if (WordWrap()) {
    const SIZE s = MeasureText(Peer(), Peer().text, true, Width());
    SetBounds(Left(), Top(), Width(), s.cy);
  } else {
    const SIZE s = MeasureText(Peer(), Peer().text, false, 0);
    SetBounds(Left(), Top(), s.cx, s.cy);
  }
}

void TLabel::SetFocusControl(TControl* control) {
  // Named explicitly rather than by the static before it in the stacking order, which the
  // tab order rearranges.
  if (Peer().named) Peer().named->Peer().label_name.clear();
  Peer().named = control;
  if (!control) return;
  control->Peer().label_name = Peer().text;
  control->Peer().Subclass(control->Peer().hwnd);
}

void TLabel::UpdateBackground() {
  Peer().SetBackground(transparent_ ? std::nullopt : std::optional<TColor>(colour_));
}

// The link's markup: the whole caption is one link; markup characters of the caption itself
// are dropped from the markup's reach by a zero-width joiner.
std::wstring LinkMarkup(const std::string& caption) {
  std::wstring out = L"<a>";
  for (wchar_t c : winapi::Widen(caption)) {
    out += c;
    if (c == L'<') out += L'\u200B';
  }
  return out + L"</a>";
}

// The credit line: a SysLink whose click, by mouse or by Enter, runs OnClick.
TStaticText::TStaticText(TForm* parent) : TLabel(MakePeer(parent, WC_LINK, LWS_TRANSPARENT), true) {
  Peer().notify = [this](NMHDR* header) -> LRESULT {
    if (header->code == NM_CLICK || header->code == NM_RETURN) Fire(OnClick);
    return 0;
  };
  // A click never gives it the focus.
  Peer().filter = [peer = &Peer()](HWND hwnd, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (msg == WM_ERASEBKGND) {
      // A transparent link paints only its text, and the surface does not paint beneath it.
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, peer->BackgroundBrush());
      return TRUE;
    }
    if (msg == WM_SETFOCUS && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP)) {
      if (HWND back = GetNextDlgTabItem(GetAncestor(hwnd, GA_ROOT), hwnd, FALSE); back && back != hwnd) ::SetFocus(back);
      return 0;
    }
    return std::nullopt;
  };
  Peer().hollow_brush = true;
  Peer().Subclass(Peer().hwnd);
  Peer().font_changed = [this] { AdjustSize(); };
  // The link's text is centred by placing the link itself: SysLink has no centring style.
  Peer().place = [peer = &Peer()] {
    int left = peer->left, width = peer->width;
    if (GetPropW(peer->hwnd, L"TaktoraCentre")) {
      SIZE ideal{};
      const HDC dc = GetDC(peer->hwnd);
      HGDIOBJ old = SelectObject(dc, peer->Font());
      const std::wstring w = winapi::Widen(peer->text);
      GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &ideal);
      SelectObject(dc, old);
      ReleaseDC(peer->hwnd, dc);
      width = std::min<int>(peer->width, ideal.cx + 2);
      left = peer->left + (peer->width - width) / 2;
    }
    MoveWindow(peer->hwnd, left, peer->top, width, peer->height, TRUE);
  };
  AdjustSize();
}

void TStaticText::SetTabStop(bool on) { TControl::SetTabStop(on); }

// The platform's static text leaves this much above and below the text.
constexpr int kStaticTextGap = 2;

void TStaticText::AdjustSize() {
  if (!AutoSize()) return;
  SetBounds(Left(), Top(), Width(), LineHeightOf(Peer().Font()) + 2 * kStaticTextGap);
}

}  // namespace vcl
