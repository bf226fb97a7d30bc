#include "vcl/Forms.h"

#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "vcl/SysUtils.h"
#include "vcl/win32/Peer.h"
#include "winapi/Kernel.h"
#include "winapi/Signals.h"
#include "winapi/sound/Sound.h"
#include "winapi/win32/Text.h"
#include "winapi/win32/Wine.h"

namespace vcl {

namespace {

TForm* FormOf(HWND hwnd) { return reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT ColourControl(TFormPeer& form, HDC dc, HWND control, bool edit) {
  TControlPeer* peer = PeerOf(control);
  if (!peer) return 0;
  SetTextColor(dc, ToColorRef(peer->text_colour));
  if (peer->hollow_brush) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
  }
  if (peer->brush) {
    SetBkColor(dc, ToColorRef(*peer->background));
    return reinterpret_cast<LRESULT>(peer->brush);
  }
  if (edit) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }
  // Labels, buttons and the group's items show the window's colour behind them.
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, ToColorRef(form.colour));
  return reinterpret_cast<LRESULT>(form.brush);
}

// The surface: where the controls live; it hands their notifications to their peers.
LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TForm* form = FormOf(hwnd);
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  TFormPeer& fp = form->Peer();
  switch (msg) {
    case WM_COMMAND:
      if (TControlPeer* peer = PeerOf(reinterpret_cast<HWND>(lp)); peer && peer->command)
        peer->command(HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      if (TControlPeer* peer = PeerOf(header->hwndFrom); peer && peer->notify) return peer->notify(header);
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (TControlPeer* peer = PeerOf(item->hwndItem); peer && peer->draw) peer->draw(*item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ColourControl(fp, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), false);
    case WM_CTLCOLOREDIT:
      return ColourControl(fp, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), true);
    case WM_CONTEXTMENU: {
      HWND from = reinterpret_cast<HWND>(wp);
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      if (from == hwnd) {
        // A click on a group box falls through to the surface: find the control under it.
        POINT at{x, y};
        ScreenToClient(hwnd, &at);
        from = ChildWindowFromPointEx(hwnd, at, CWP_SKIPINVISIBLE);
      }
      TControlPeer* peer = PeerOf(from);
      if (!peer || !peer->context_menu) return 0;
      if (x == -1 && y == -1) {
        // From the keyboard: at the control's top left corner.
        POINT at{0, 0};
        ClientToScreen(from, &at);
        x = at.x;
        y = at.y;
      }
      peer->context_menu(x, y);
      return 0;
    }
    case WM_SETCURSOR:
      if (HANDLE c = GetPropW(reinterpret_cast<HWND>(wp), L"TaktoraCursor"); c && LOWORD(lp) == HTCLIENT) {
        ::SetCursor(static_cast<HCURSOR>(c));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, fp.brush);
      return TRUE;
    }
    case WM_SIZE:
      form->AlignControls();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int ScrollStep(HWND hwnd, int bar, WORD request) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd, bar, &si);
  int pos = si.nPos;
  const int line = 16;
  switch (request) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = si.nMax; break;
  }
  return std::clamp(pos, 0, std::max(0, si.nMax - static_cast<int>(si.nPage) + 1));
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TForm* form = FormOf(hwnd);
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  TFormPeer& fp = form->Peer();
  switch (msg) {
    case WM_CLOSE:
      // The window stays on screen until the program ends; the close only runs the handlers.
      TFormPeer::CloseRequested(form);
      return 0;
    case WM_QUERYENDSESSION:
      // The log-off's save: the close handlers run, and the program goes on until the session
      // ends, as the user may still call the log-off off.
      if (Application && Application->MainForm() == form) Application->SaveForSession([] { return true; });
      return TRUE;
    case WM_ENDSESSION:
      if (wp && Application && Application->MainForm() == form) {
        Application->RequestClose();
        // The system may end the process as soon as this returns: the sound output goes now,
        // as the program's own ending takes it, so no stream is cut off mid-call.
        if (Application->Terminated()) audio::SetSoundOutput(nullptr);
      }
      return 0;
    case WM_SIZE:
      fp.UpdateScrollBars();
      return 0;
    case WM_VSCROLL:
      fp.ScrollTo(fp.scroll_x, ScrollStep(hwnd, SB_VERT, LOWORD(wp)));
      return 0;
    case WM_HSCROLL:
      fp.ScrollTo(ScrollStep(hwnd, SB_HORZ, LOWORD(wp)), fp.scroll_y);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        if (HWND f = GetFocus(); f && IsChild(hwnd, f)) fp.focus = f;
      } else if (fp.focus && IsWindow(fp.focus)) {
        SetFocus(fp.focus);
        return 0;
      }
      break;
    case WM_GETDPISCALEDSIZE: {
      // The layout scales by the text height, not by the density alone: the size it needs.
      const UINT to = static_cast<UINT>(wp);
      const SIZE client = fp.ScaledClient(to);
      RECT r{0, 0, client.cx, client.cy};
      AdjustWindowRectExForDpi(&r, GetWindowLongW(hwnd, GWL_STYLE) & ~(WS_VSCROLL | WS_HSCROLL), FALSE,
                               GetWindowLongW(hwnd, GWL_EXSTYLE), to);
      auto* size = reinterpret_cast<SIZE*>(lp);
      size->cx = r.right - r.left;
      size->cy = r.bottom - r.top;
      return TRUE;
    }
    case WM_DPICHANGED: {
      fp.Rescale(HIWORD(wp));
      const auto* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND:
      return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LINK_CLASS | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&icc);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpfnWndProc = &FormProc;
  wc.lpszClassName = kFormClass;
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&wc);
  wc.lpfnWndProc = &SurfaceProc;
  wc.lpszClassName = kSurfaceClass;
  wc.hIcon = nullptr;
  RegisterClassExW(&wc);
}

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

UINT DpiOf(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : 96;
}

// The frame around a client area, without the scroll bars, which lie inside what the layer
// calls the client area.
SIZE FrameOf(HWND hwnd) {
  RECT r{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&r, kFormStyle, FALSE, kFormExStyle, DpiOf(hwnd));
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

TFormPeer::TFormPeer(TForm* owner) : form(owner) {
  RegisterClasses();
  brush = CreateSolidBrush(ToColorRef(colour));
  font = MakeFont(font_data);
  window = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  dpi = DpiOf(window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  surface = CreateWindowExW(WS_EX_CONTROLPARENT, kSurfaceClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                            0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(surface, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
}

TFormPeer::~TFormPeer() {
  if (font) DeleteObject(font);
  if (brush) DeleteObject(brush);
}

void TFormPeer::UpdateScrollBars() {
  // Showing a bar shrinks the client area and sends WM_SIZE again.
  if (sizing) return;
  sizing = true;
  // The area with no bar shown; a bar needed one way takes room from the other.
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const UINT dpi = GetDpiForWindow(window) ? GetDpiForWindow(window) : 96;
  const int bar_w = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi), bar_h = GetSystemMetricsForDpi(SM_CYHSCROLL, dpi);
  RECT client;
  GetClientRect(window, &client);
  const int full_w = client.right + ((style & WS_VSCROLL) ? bar_w : 0);
  const int full_h = client.bottom + ((style & WS_HSCROLL) ? bar_h : 0);
  bool horizontal = full_w < min_width, vertical = full_h < min_height;
  if (horizontal && !vertical) vertical = full_h - bar_h < min_height;
  if (vertical && !horizontal) horizontal = full_w - bar_w < min_width;
  const int w = full_w - (vertical ? bar_w : 0), h = full_h - (horizontal ? bar_h : 0);
  ShowScrollBar(window, SB_HORZ, horizontal);
  ShowScrollBar(window, SB_VERT, vertical);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = horizontal ? min_width - 1 : 0;
  si.nPage = horizontal ? static_cast<UINT>(w) : 0;
  SetScrollInfo(window, SB_HORZ, &si, TRUE);
  si.nMax = vertical ? min_height - 1 : 0;
  si.nPage = vertical ? static_cast<UINT>(h) : 0;
  SetScrollInfo(window, SB_VERT, &si, TRUE);
  sizing = false;
  ScrollTo(scroll_x, scroll_y);
}

void TFormPeer::ScrollTo(int x, int y) {
  RECT client;
  GetClientRect(window, &client);
  const int w = std::max<int>(client.right, min_width), h = std::max<int>(client.bottom, min_height);
  scroll_x = std::clamp(x, 0, w - static_cast<int>(client.right));
  scroll_y = std::clamp(y, 0, h - static_cast<int>(client.bottom));
  SetScrollPos(window, SB_HORZ, scroll_x, TRUE);
  SetScrollPos(window, SB_VERT, scroll_y, TRUE);
  MoveWindow(surface, -scroll_x, -scroll_y, w, h, TRUE);
}

namespace {

// The ratio a layout made at one density scales by at another: the window font's text height
// there, with its height scaled by the densities, over its text height here.
std::pair<int, int> TextHeightRatio(const TFontData& font, UINT from, UINT to, TFontData* scaled = nullptr) {
  TFontData f = font;
  f.Height = MulDiv(font.Height, static_cast<int>(to), static_cast<int>(from));
  if (scaled) *scaled = f;
  return {TextHeightOf(f), TextHeightOf(font)};
}

}  // namespace

SIZE TFormPeer::ScaledClient(UINT to_dpi) {
  if (original) {
    const auto [num, den] = TextHeightRatio(original->font, original->dpi, to_dpi);
    return {MulDiv(original->client_width, num, den), MulDiv(original->client_height, num, den)};
  }
  const auto [num, den] = TextHeightRatio(font_data, dpi, to_dpi);
  return {MulDiv(form->ClientWidth(), num, den), MulDiv(form->ClientHeight(), num, den)};
}

void TFormPeer::Rescale(UINT to_dpi) {
  if (to_dpi == 0 || to_dpi == dpi) return;
  if (!original) {
    Original o{dpi, font_data, form->ClientWidth(), form->ClientHeight(), {}};
    ForEachControl(form, [&o](TControl& c) {
      const TControlPeer& p = c.Peer();
      o.controls.push_back({&c, p.left, p.top, p.left + p.width, p.top + p.height,
                            p.own_font ? std::optional<int>(p.own_font->Height) : std::nullopt});
    });
    original = std::move(o);
  }
  dpi = to_dpi;
  TFontData scaled;
  const auto [num, den] = TextHeightRatio(original->font, original->dpi, to_dpi, &scaled);
  form->SetFont(scaled);
  for (const Placed& placed : original->controls) {
    TControl& c = *placed.control;
    if (placed.font_height) {
      TFontData own = *c.Peer().own_font;
      own.Height = MulDiv(*placed.font_height, num, den);
      c.SetFont(own);
    }
    // Edges, not sizes, as the layout is scaled at load.
    const int left = MulDiv(placed.left, num, den), top = MulDiv(placed.top, num, den);
    c.SetBounds(left, top, MulDiv(placed.right, num, den) - left, MulDiv(placed.bottom, num, den) - top);
  }
  form->UpdateScrollRange();
  form->AlignControls();
}

void TFormPeer::SinkUnderlays() {
  for (HWND w : underlays) SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND WindowOf(const TForm& form) { return form.Peer().window; }
HWND SurfaceOf(const TForm& form) { return form.Peer().surface; }

TForm::TForm() : peer_(std::make_unique<TFormPeer>(this)) {}

TForm::~TForm() {
  // The controls' peers let go of their windows first; the window takes what is left.
  controls_.clear();
  components_.clear();
  SetWindowLongPtrW(peer_->surface, GWLP_USERDATA, 0);
  SetWindowLongPtrW(peer_->window, GWLP_USERDATA, 0);
  DestroyWindow(peer_->window);
}

std::string TForm::Caption() const { return peer_->caption; }
void TForm::SetCaption(const std::string& caption) {
  peer_->caption = caption;
  SetWindowTextW(peer_->window, winapi::Widen(caption).c_str());
}

int TForm::ClientWidth() const {
  RECT r;
  GetWindowRect(peer_->window, &r);
  return (r.right - r.left) - FrameOf(peer_->window).cx;
}
int TForm::ClientHeight() const {
  RECT r;
  GetWindowRect(peer_->window, &r);
  return (r.bottom - r.top) - FrameOf(peer_->window).cy;
}
void TForm::SetClientSize(int width, int height) {
  const SIZE frame = FrameOf(peer_->window);
  SetWindowPos(peer_->window, nullptr, 0, 0, width + frame.cx, height + frame.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
bool TForm::Visible() const { return IsWindowVisible(peer_->window); }

void TForm::SetColor(TColor colour) {
  peer_->colour = colour;
  DeleteObject(peer_->brush);
  peer_->brush = CreateSolidBrush(ToColorRef(colour));
  InvalidateRect(peer_->surface, nullptr, TRUE);
}

void TForm::SetFont(const TFontData& font) {
  peer_->font_data = font;
  HFONT old = peer_->font;
  peer_->font = MakeFont(font);
  for (auto& control : controls_)
    if (!control->Peer().own_font) control->Peer().ApplyFont();
  DeleteObject(old);
}

void TForm::Show() {
  if (Position == TPosition::poScreenCenter) {
    ShowCentred();
  } else {
    ShowWindow(peer_->window, SW_SHOW);
  }
}

void TForm::ShowCentred() {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(peer_->window, MONITOR_DEFAULTTOPRIMARY), &mi);
  RECT r;
  GetWindowRect(peer_->window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2;
  const int y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2;
  SetWindowPos(peer_->window, nullptr, x, std::max<int>(mi.rcWork.top, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(peer_->window, SW_SHOW);
  SetForegroundWindow(peer_->window);
}

void TForm::Close() { SendMessageW(peer_->window, WM_CLOSE, 0, 0); }

void TForm::SurfaceSize(int& width, int& height) const {
  RECT r;
  GetClientRect(peer_->surface, &r);
  width = r.right;
  height = r.bottom;
}

void TForm::SetSurfaceMinimum(int width, int height) {
  peer_->min_width = width;
  peer_->min_height = height;
  peer_->UpdateScrollBars();
}

namespace {

// The window of a control that Tab stops at: itself, or one of its items.
HWND TabStopOf(const TControlPeer& peer) {
  if (!IsWindowEnabled(peer.hwnd)) return nullptr;
  if (GetWindowLongW(peer.hwnd, GWL_STYLE) & WS_TABSTOP) return peer.hwnd;
  for (HWND w : peer.items)
    if (GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) return w;
  return nullptr;
}

}  // namespace

void TForm::SetTabOrder(const std::vector<TControl*>& order) {
  // The dialog manager's Tab follows the stacking order of the surface's children.
  HWND after = HWND_TOP;
  for (TControl* control : order) {
    TControlPeer& p = control->Peer();
    SetWindowPos(p.hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = p.hwnd;
    if (p.buddy) {
      SetWindowPos(p.buddy, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      after = p.buddy;
    }
  }
  peer_->SinkUnderlays();
  for (TControl* control : order) {
    if (HWND stop = TabStopOf(control->Peer())) {
      peer_->focus = stop;
      ::SetFocus(stop);
      break;
    }
  }
}

int TForm::ScreenPixelsPerInch() const { return static_cast<int>(DpiOf(peer_->window)); }

// The application: the message loop, and the ending requests it watches.
struct TApplicationPeer {
  std::unique_ptr<winapi::EndingSignals> signals;
  int nested = 0;
};

namespace {

// Tab, the arrows, Enter and Space go to the dialog manager of the window they are for.
bool DialogMessage(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (!root) return false;
  wchar_t name[32];
  if (!GetClassNameW(root, name, 32) || wcscmp(name, kFormClass) != 0) return false;
  return IsDialogMessageW(root, &msg);
}

}  // namespace

TApplication::TApplication(int&, char**) : peer_(new TApplicationPeer) {
  // Where the manifest has not already said so: the window is scaled by the layer, not the system.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  Application = this;
  SetStreamHooks({&winapi::PrepareSound, &winapi::ForgetSound});
  peer_->signals = std::make_unique<winapi::EndingSignals>();
}

TApplication::~TApplication() {
  forms_.clear();
  // The console's ending waits for this: the program's own ending is done by now.
  peer_->signals.reset();
  Application = nullptr;
}

void TApplication::RequestClose() {
  if (main_form_) {
    main_form_->Close();
    return;
  }
  // A box or dialog of the window's creation may be open: its loop ends on the quit message,
  // as every later one's does until the message loop takes the message away (Run).
  close_pending_ = true;
  PostQuitMessage(0);
}

namespace {

// Until Terminate: the messages, and the ending requests beside them.
void Pump(TApplication& app, winapi::EndingSignals* signals, bool wait) {
  const winapi::Waitable w = signals ? signals->waitable() : winapi::kNoWaitable;
  HANDLE handle = w == winapi::kNoWaitable ? nullptr : reinterpret_cast<HANDLE>(w);
  do {
    if (wait) {
      const DWORD r = MsgWaitForMultipleObjectsEx(handle ? 1 : 0, handle ? &handle : nullptr, INFINITE, QS_ALLINPUT,
                                                  MWMO_INPUTAVAILABLE);
      if (handle && r == WAIT_OBJECT_0) {
        if (signals->Drain()) app.RequestClose();
        continue;
      }
    }
    MSG msg;
    while (!app.Terminated() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit a close before the window posted (RequestClose) has done its work.
        if (app.ClosePending()) continue;
        app.Terminate();
        break;
      }
      if (DialogMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  } while (wait && !app.Terminated());
}

}  // namespace

void TApplication::Run() {
  if (main_form_ && !terminated_) {
    // A quit left by a close during the creation belongs to the boxes it ended.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (close_pending_) {
      // Asked to close while the window was created: the close runs inside the loop, where
      // its report of a failed save can show, and the window never does.
      RunPendingClose();
    } else {
      main_form_->Show();
    }
    if (!terminated_) Pump(*this, peer_->signals.get(), true);
  }
  // Destroy the windows, newest first.
  tearing_down_ = true;
  while (!forms_.empty()) forms_.pop_back();
  main_form_ = nullptr;
}

void TApplication::SetDesktopEntry(const std::string&) {}

void TApplication::ProcessMessages() { Pump(*this, nullptr, false); }

// Every look at the queue asks Wine's server, which serves nobody while it saves the registry,
// 30 s after a key changed (as the sound devices' keys do when a program lists them): some
// 20 ms for a new prefix, more for a larger registry.
std::int64_t TApplication::PumpStallMicros() const { return winapi::UnderWine() ? 50'000 : 0; }

void TApplication::Terminate() {
  terminated_ = true;
  // Wakes the loop when the request came from outside a message.
  PostMessageW(nullptr, WM_NULL, 0, 0);
}

std::string TApplication::ExeName() const {
  if (!exe_name_override_.empty()) return exe_name_override_;
  return winapi::ModuleFileName();
}

void TApplication::ShowException(const std::string& message) {
  HWND owner = GetActiveWindow();
  MessageBoxW(owner, winapi::Widen(ErrorReportText(message)).c_str(), winapi::Widen(Title()).c_str(),
              MB_OK | MB_ICONSTOP | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

}  // namespace vcl
