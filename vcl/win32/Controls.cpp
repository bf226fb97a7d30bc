/*
 * Gives the form's controls their common behaviour by wrapping native child windows. MakePeer
 * creates a window on the form's surface and ties it to a TControlPeer through the window's user
 * data, which PeerOf reads back when the surface routes a notification. TControl's methods work on
 * that peer: they record state in it, then push it to the window or to hooks such as place and
 * font_changed that a particular control has set. Messages to a subclassed window pass through
 * FilterProc first.
 */
#include "vcl/Controls.h"

#include <windows.h>

#include <commctrl.h>

#include "vcl/Forms.h"
#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl {

namespace {

// The peer arrives as the subclass reference data, not through the user data, so clearing the user
// data does not stop this procedure from using it. An answer from the accessible object or the
// filter ends the message; an empty one lets it go on to the default handling.
LRESULT CALLBACK FilterProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* peer = reinterpret_cast<TControlPeer*>(ref);
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &FilterProc, 1);
  if (msg == WM_GETOBJECT)
    if (const auto answer = AnswerAccessibleObject(*peer, hwnd, wp, lp)) return *answer;
  if (peer->filter)
    if (const auto answer = peer->filter(hwnd, msg, wp, lp)) return *answer;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

TControlPeer::TControlPeer(TForm* owner, HWND window) : form(owner), hwnd(window) {}

TControlPeer::~TControlPeer() {
  // The windows go with the form's; the peer must not be found through them afterwards.
  for (HWND w : items) SetWindowLongPtrW(w, GWLP_USERDATA, 0);
  if (buddy) SetWindowLongPtrW(buddy, GWLP_USERDATA, 0);
  if (IsWindow(hwnd)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // Destroying the window sends it messages that FilterProc still answers through this peer, so
    // it happens here, while the peer's members are alive, and before the font and brush go.
    DestroyWindow(hwnd);
  }
  if (buddy && IsWindow(buddy)) DestroyWindow(buddy);
  if (font) DeleteObject(font);
  if (fitted_font) DeleteObject(fitted_font);
  if (brush) DeleteObject(brush);
}

// A control without its own font borrows the form's; the borrowed handle is never stored in font,
// so the destructor cannot delete it.
const TFontData& TControlPeer::FontData() const { return own_font ? *own_font : form->Peer().font_data; }
HFONT TControlPeer::Font() const { return font ? font : form->Peer().font; }

void TControlPeer::ApplyFont() {
  HFONT f = Font();
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  for (HWND w : items) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  text_colour = FontData().Color;
  if (font_applied) font_applied();
}

void TControlPeer::SetBackground(std::optional<TColor> colour) {
  // Colour and brush change together: the surface dereferences background whenever brush is set.
  background = colour;
  if (brush) DeleteObject(brush);
  brush = colour ? CreateSolidBrush(ToColorRef(*colour)) : nullptr;
  InvalidateRect(hwnd, nullptr, TRUE);
}

HBRUSH TControlPeer::BackgroundBrush() const { return brush ? brush : form->Peer().brush; }

// Repeating the call with the same procedure and id only updates the reference data, so a radio
// group, already subclassed, can still be given an accessible name.
void TControlPeer::Subclass(HWND window) { SetWindowSubclass(window, &FilterProc, 1, reinterpret_cast<DWORD_PTR>(this)); }

TControlPeer* PeerOf(HWND window) {
  return window ? reinterpret_cast<TControlPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

HWND WindowOf(const TControl& control) { return control.Peer().hwnd; }

TControlPeer* MakePeer(TForm* form, const wchar_t* window_class, DWORD style, DWORD ex_style, const std::string& text) {
  HWND hwnd = CreateWindowExW(ex_style, window_class, winapi::Widen(text).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, SurfaceOf(*form),
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) throw Exception("Cannot create a window of the class " + winapi::Narrow(window_class));
  auto* peer = new TControlPeer(form, hwnd);
  peer->text = text;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  peer->ApplyFont();
  return peer;
}

TControl::TControl(TControlPeer* peer) : peer_(peer) {}
TControl::~TControl() = default;

int TControl::Left() const { return peer_->left; }
int TControl::Top() const { return peer_->top; }
int TControl::Width() const { return peer_->width; }
int TControl::Height() const { return peer_->height; }

void TControl::SetBounds(int left, int top, int width, int height) {
  // The bounds are stored first because a place hook, such as the radio group's, reads them from
  // the peer.
  peer_->left = left;
  peer_->top = top;
  peer_->width = width;
  peer_->height = height;
  if (peer_->place)
    peer_->place();
  else
    MoveWindow(peer_->hwnd, left, top, width, height, TRUE);
}

bool TControl::Focused() const {
  HWND focus = GetFocus();
  // Without this test, no focus at all would match a control whose buddy is null.
  if (!focus) return false;
  if (focus == peer_->hwnd || focus == peer_->buddy) return true;
  for (HWND w : peer_->items)
    if (focus == w) return true;
  return false;
}

void TControl::SetFocus() {
  HWND target = peer_->hwnd;
  for (HWND w : peer_->items)
    if (GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) target = w;
  ::SetFocus(target);
  // Remembered so that the form puts the focus back here when it is next activated.
  peer_->form->Peer().focus = target;
}

void TControl::SetFont(const TFontData& font) {
  // Having its own font also exempts the control from later changes of the form's font.
  peer_->own_font = font;
  if (peer_->font) DeleteObject(peer_->font);
  peer_->font = MakeFont(font);
  peer_->ApplyFont();
  if (peer_->font_changed) peer_->font_changed();
  if (peer_->place) peer_->place();
}

void TControl::SetCursor(TCursor cursor) {
  const wchar_t* shape = IDC_ARROW;
  switch (cursor) {
    case TCursor::crDefault:
    case TCursor::crArrow: shape = IDC_ARROW; break;
    case TCursor::crHandPoint: shape = IDC_HAND; break;
    case TCursor::crIBeam: shape = IDC_IBEAM; break;
    case TCursor::crCross: shape = IDC_CROSS; break;
    case TCursor::crHourGlass: shape = IDC_WAIT; break;
    case TCursor::crSizeAll: shape = IDC_SIZEALL; break;
    case TCursor::crNo: shape = IDC_NO; break;
  }
  HCURSOR c = LoadCursorW(nullptr, shape);
  // The surface answers WM_SETCURSOR for the control with this.
  SetPropW(peer_->hwnd, L"TaktoraCursor", c);
}

void TControl::SetTabStop(bool on) {
  // A radio group's stop is its chosen button, kept by the group itself.
  if (!peer_->items.empty()) return;
  LONG style = GetWindowLongW(peer_->hwnd, GWL_STYLE);
  style = on ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
  SetWindowLongW(peer_->hwnd, GWL_STYLE, style);
}

void TControl::SetAccessibleName(const std::string& name) {
  peer_->own_name = name;
  peer_->Subclass(peer_->hwnd);
}

void TControl::Fire(const TNotifyEvent& handler) {
  if (handler) Application->Dispatch([&] { handler(this); });
}

// For WM_GETDLGCODE, whose lParam may be null: a WM_CHAR of space or Enter gives DLGC_WANTCHARS,
// so the dialog manager leaves it to the button, while the letter a gives 0 and adds nothing to
// the caller's flags.
LRESULT ButtonKeyCharCode(LPARAM msg) {
  const auto* m = reinterpret_cast<const MSG*>(msg);
  return m && m->message == WM_CHAR && (m->wParam == L' ' || m->wParam == L'\r') ? DLGC_WANTCHARS : 0;
}

}  // namespace vcl
