#pragma once
// The Win32 side of the face: a control is one child window (a spin box two, a radio group its
// box and a button per item), a form a top-level window whose client area holds a child
// surface; the controls live on the surface, and the scroll bars move it. A control's windows
// carry its peer in GWLP_USERDATA, so the surface hands each WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*
// and WM_CONTEXTMENU to the control it came from. For this backend's code and for tests that
// look at the windows; the program sees only the face.
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

namespace vcl {

// The classes this layer registers; the harness finds the window by them and by its title.
inline constexpr wchar_t kFormClass[] = L"TaktoraForm";
inline constexpr wchar_t kSurfaceClass[] = L"TaktoraSurface";

// Seen before the window's own procedure: a value ends the message there, nullopt passes it on.
using TMessageFilter = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

struct TControlPeer {
  TControlPeer(TForm* form, HWND hwnd);
  ~TControlPeer();
  TControlPeer(const TControlPeer&) = delete;
  TControlPeer& operator=(const TControlPeer&) = delete;

  TForm* form;
  // The control's window; a spin box's edit.
  HWND hwnd;
  // A spin box's up-down control.
  HWND buddy = nullptr;
  // A radio group's buttons, in item order.
  std::vector<HWND> items;
  std::vector<std::string> item_texts;
  // The program's own bytes, so a caption reads back exactly as set.
  std::string text;
  // As laid out, in surface pixels.
  int left = 0, top = 0, width = 0, height = 0;

  // Moves the windows to the bounds above; unset, the control's window takes them.
  std::function<void()> place;
  // Notifications from the control's windows (code, window).
  std::function<void(WORD, HWND)> command;
  std::function<LRESULT(NMHDR*)> notify;
  // A right click on the control, at a screen point.
  std::function<void(int, int)> context_menu;
  // Owner-drawn controls (the bevel).
  std::function<void(const DRAWITEMSTRUCT&)> draw;
  // After the control's own font has changed.
  std::function<void()> font_changed;
  // After any font reached the window (its own or the form's), which resets an edit's margins.
  std::function<void()> font_applied;
  // Set through Subclass().
  TMessageFilter filter;

  // The control's own font; none: the form's.
  std::optional<TFontData> own_font;
  HFONT font = nullptr;
  TColor text_colour = clWindowText;
  // Filled background; none: the parent shows through (labels) or the system's (edits).
  std::optional<TColor> background;
  HBRUSH brush = nullptr;
  // Answered with the hollow stock brush: Wine's SysLink deletes the brush it is given to
  // paint with, and its background is painted on WM_ERASEBKGND instead.
  bool hollow_brush = false;
  // What a screen reader calls the control: the name the layout gives it, else the caption
  // of the label that names it (or a link's own text); none: its window text.
  std::string own_name;
  std::string label_name;
  std::string AccessibleName() const;
  // A label's control, which its caption names.
  TControl* named = nullptr;
  // A memo's client size when its text rectangle was last applied.
  SIZE client_size{0, 0};
  // A label's font set narrower, so its caption fits the lines it has; none: Font().
  HFONT fitted_font = nullptr;

  // The font the control draws with now.
  const TFontData& FontData() const;
  HFONT Font() const;
  void ApplyFont();
  void SetBackground(std::optional<TColor> colour);
  // What a transparent control shows behind it: its own colour, else the form's.
  HBRUSH BackgroundBrush() const;
  // Routes the window's messages through filter first (the window's own procedure stays).
  void Subclass(HWND window);
};

struct TFormPeer {
  explicit TFormPeer(TForm* form);
  ~TFormPeer();
  // The close box and Close() come here.
  static void CloseRequested(TForm* form) { form->RunCloseSequence(); }
  static void ForEachControl(TForm* form, const std::function<void(TControl&)>& fn) {
    for (auto& c : form->controls_) fn(*c);
  }

  TForm* form;
  HWND window = nullptr;
  HWND surface = nullptr;
  std::string caption;
  TFontData font_data;
  HFONT font = nullptr;
  TColor colour = clBtnFace;
  HBRUSH brush = nullptr;
  // The surface's least size (UpdateScrollRange) and how far it is scrolled.
  int min_width = 0, min_height = 0;
  int scroll_x = 0, scroll_y = 0;
  // Where the focus goes back to when the window is activated again.
  HWND focus = nullptr;
  bool sizing = false;
  // Drawn under the other controls whatever the tab order makes of the stacking.
  std::vector<HWND> underlays;

  // The density the window is laid out for now.
  UINT dpi = 96;
  // The layout as it was before the first change of density, which every later one scales
  // from, so a change and its way back give the same places again.
  struct Placed {
    TControl* control;
    int left, top, right, bottom;
    std::optional<int> font_height;
  };
  struct Original {
    UINT dpi;
    TFontData font;
    int client_width, client_height;
    std::vector<Placed> controls;
  };
  std::optional<Original> original;

  // Shows the scroll bars the client area needs and moves the surface to match.
  void UpdateScrollBars();
  // The client size the layout takes at that density.
  SIZE ScaledClient(UINT to_dpi);
  // Lays the window out again for that density, as the layout is scaled at load.
  void Rescale(UINT to_dpi);
  void ScrollTo(int x, int y);
  void SinkUnderlays();
};

// The peer a window of a control carries; null for other windows.
TControlPeer* PeerOf(HWND window);
HWND WindowOf(const TControl& control);
HWND WindowOf(const TForm& form);
HWND SurfaceOf(const TForm& form);

// A child window of the form's surface, carrying the peer made for it; text is UTF-8.
TControlPeer* MakePeer(TForm* form, const wchar_t* window_class, DWORD style, DWORD ex_style = 0,
                       const std::string& text = {});

// WM_GETOBJECT for the control's window: its own accessible object when it has a name of its
// own; nullopt leaves the message to the window.
std::optional<LRESULT> AnswerAccessibleObject(const TControlPeer& peer, HWND hwnd, WPARAM wp, LPARAM lp);

COLORREF ToColorRef(TColor colour);
HFONT MakeFont(const TFontData& font);
// A caption's "&" marks no shortcut: doubled, it shows as typed.
std::wstring ToCaption(const std::string& text);
// For a button's WM_GETDLGCODE: DLGC_WANTCHARS when the message asked about is the character of
// Space or Enter, whose keys the button acts on itself. Otherwise the dialog manager takes the
// character for a mnemonic, which a blank or a line end never is to a user, and asks every
// control for its code and text; under Wine that walk took about 9 ms, and the key's release,
// and so the click, waited behind it.
LRESULT ButtonKeyCharCode(LPARAM msg);
// The line height of the font (ascent plus descent).
int LineHeightOf(HFONT font);

}  // namespace vcl
