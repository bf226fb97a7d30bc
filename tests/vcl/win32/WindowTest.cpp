// The component layer on real Win32 windows: the program's layout at both densities, the keys
// as the dialog manager hands them on, the tempo box, the sound group, the scroll bars of a
// small window and the session's ending messages.
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Sound.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FormLoader.h"
#include "vcl/Forms.h"
#include "vcl/LayoutRules.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"
#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl::layout {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "[" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "]";
}
}  // namespace vcl::layout

namespace {

std::string LayoutText() {
  std::ifstream in(TAKTORA_LAYOUT_FILE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's window class as far as the layout needs it: every handler it names counts.
class TForm1 : public vcl::TForm {
 public:
  TForm1() {
    for (const char* name : {"StaticText1Click", "StartBtnClick", "SoundGrpClick", "BeatRateChange", "BeatRateClick",
                             "Open1Click", "Replace1Click", "FormCreate"})
      handlers[name] = 0;
    RegisterHandler("StaticText1Click", &TForm1::StaticText1Click);
    RegisterHandler("StartBtnClick", &TForm1::StartBtnClick);
    RegisterHandler("SoundGrpClick", &TForm1::SoundGrpClick);
    RegisterHandler("BeatRateChange", &TForm1::BeatRateChange);
    RegisterHandler("BeatRateClick", &TForm1::BeatRateClick);
    RegisterHandler("Open1Click", &TForm1::Open1Click);
    RegisterHandler("Replace1Click", &TForm1::Replace1Click);
    RegisterHandler("FormCreate", &TForm1::FormCreate);
    RegisterHandler("FormCloseQuery", &TForm1::FormCloseQuery);
    RegisterHandler("FormClose", &TForm1::FormClose);
  }
  void StaticText1Click(vcl::TObject*) { ++handlers["StaticText1Click"]; }
  void StartBtnClick(vcl::TObject*) { ++handlers["StartBtnClick"]; }
  void SoundGrpClick(vcl::TObject*) { ++handlers["SoundGrpClick"]; }
  void BeatRateChange(vcl::TObject*) { ++handlers["BeatRateChange"]; }
  void BeatRateClick(vcl::TObject*) { ++handlers["BeatRateClick"]; }
  void Open1Click(vcl::TObject*) { ++handlers["Open1Click"]; }
  void Replace1Click(vcl::TObject*) { ++handlers["Replace1Click"]; }
  void FormCreate(vcl::TObject*) { ++handlers["FormCreate"]; }
  void FormCloseQuery(vcl::TObject*, bool& can_close) {
    ++close_queries;
    can_close = true;
  }
  void FormClose(vcl::TObject*, vcl::TCloseAction&) {
    ++closes;
    ++closes_in_process;
  }
  // Outlives the form, which Run destroys.
  static inline int closes_in_process = 0;

  std::map<std::string, int> handlers;
  int close_queries = 0;
  int closes = 0;
};

// Where the window of a control really is, in its form's surface.
vcl::layout::Rect WindowRect(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(hwnd), &tl);
  return {tl.x, tl.y, r.right - r.left, r.bottom - r.top};
}

vcl::layout::Rect FaceRect(const vcl::TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }


class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static char arg0[] = "vcl_win32_tests";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    app = std::make_unique<vcl::TApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }

  // The layout as the program builds it, at that density, on a form of its own.
  TForm1* Load(int ppi) {
    app->CreateForm(form);
    const std::string text = LayoutText();
    EXPECT_FALSE(text.empty()) << TAKTORA_LAYOUT_FILE;
    vcl::LoadForm(*form, text, "TFORM1", ppi);
    return form;
  }

  // Shows the window and waits until it is the active one, which the keys go to.
  void Show() {
    form->Show();
    HWND window = vcl::WindowOf(*form);
    const DWORD start = GetTickCount();
    while (GetActiveWindow() != window && GetTickCount() - start < 10000) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      app->ProcessMessages();
    }
    app->ProcessMessages();
    ASSERT_EQ(GetActiveWindow(), window);
  }

  // A key as the keyboard gives it: down and up through the message queue and the dialog manager.
  void Key(WORD vk, bool shift = false) {
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    app->ProcessMessages();
    state[VK_SHIFT] = 0;
    SetKeyboardState(state);
  }

  void Type(const std::string& text) {
    for (char c : text) PostMessageW(GetFocus(), WM_CHAR, static_cast<WPARAM>(c), 1);
    app->ProcessMessages();
  }

  template <class T>
  T* Find(const char* name) {
    return form->Find<T>(name);
  }

  std::unique_ptr<vcl::TApplication> app;
  TForm1* form = nullptr;
};

struct Design {
  const char* name;
  vcl::layout::Rect rect;
};
// Where the layout puts the fixed controls, at the density it was made at (120 ppi).
constexpr Design kDesign[] = {
    {"Label1", {511, 35, 135, 42}},   {"StartBtn", {703, 400, 105, 75}}, {"SoundGrp", {511, 176, 314, 201}},
    {"Memo1", {16, 16, 489, 537}},    {"BeatRate", {672, 32, 57, 32}},   {"Memo2", {511, 113, 314, 57}},
    {"Memo3", {511, 400, 186, 75}},
};

// The ratio the layout scales by at that density: the scaled window font's text height over 21.
std::pair<int, int> RatioAt(int ppi) {
  vcl::TFontData scaled;
  scaled.Height = vcl::MulDiv(-18, ppi, 120);
  return {vcl::TextHeightOf(scaled), 21};
}

// A design rectangle scaled by edges, as the loader does.
vcl::layout::Rect Scaled(const vcl::layout::Rect& d, int num, int den) {
  return {vcl::MulDiv(d.left, num, den), vcl::MulDiv(d.top, num, den),
          vcl::MulDiv(d.left + d.width, num, den) - vcl::MulDiv(d.left, num, den),
          vcl::MulDiv(d.top + d.height, num, den) - vcl::MulDiv(d.top, num, den)};
}

class LayoutAtDensity : public WindowTest, public ::testing::WithParamInterface<int> {};

// Every control's window lies where the face says it does; at the layout's own density that
// is where the layout put it, at 96 dpi its edges are scaled by the text heights' ratio.
TEST_P(LayoutAtDensity, EveryControlSitsAtItsRectangle) {
  const int ppi = GetParam();
  Load(ppi);
  Show();
  vcl::TFontData scaled;
  scaled.Height = vcl::MulDiv(-18, ppi, 120);
  const int num = vcl::TextHeightOf(scaled), den = 21;
  if (ppi == 120) {
    ASSERT_EQ(num, den) << "Arial at -18 px is not the layout's text height";
  }
  for (const Design& d : kDesign) {
    SCOPED_TRACE(d.name);
    auto* c = Find<vcl::TControl>(d.name);
    const vcl::layout::Rect expected{vcl::MulDiv(d.rect.left, num, den), vcl::MulDiv(d.rect.top, num, den),
                                     vcl::MulDiv(d.rect.left + d.rect.width, num, den) - vcl::MulDiv(d.rect.left, num, den),
                                     vcl::MulDiv(d.rect.top + d.rect.height, num, den) - vcl::MulDiv(d.rect.top, num, den)};
    if (std::string(d.name) == "Label1") {
      // Auto-sized: its place, and its text's extent.
      EXPECT_EQ(c->Left(), expected.left);
      EXPECT_EQ(c->Top(), expected.top);
    } else {
      EXPECT_EQ(FaceRect(*c), expected);
    }
    if (std::string(d.name) == "BeatRate") {
      // The edit and its arrows share the box's rectangle.
      const auto edit = WindowRect(c->Peer().hwnd), arrows = WindowRect(c->Peer().buddy);
      EXPECT_EQ((vcl::layout::Rect{edit.left, edit.top, edit.width + arrows.width, edit.height}), FaceRect(*c));
      EXPECT_EQ(arrows.left, edit.left + edit.width);
    } else {
      EXPECT_EQ(WindowRect(c->Peer().hwnd), FaceRect(*c));
    }
  }
  // The sound group's items in the rows the layout rule gives them.
  auto* group = Find<vcl::TRadioGroup>("SoundGrp");
  const auto rows = vcl::layout::RadioRows(group->Width(), group->Height(), group->Items.Count(),
                                           vcl::LineHeightOf(group->Peer().Font()));
  ASSERT_EQ(group->Peer().items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(WindowRect(group->Peer().items[i]), rows[i]) << "item " << i;
  // The docked ones: the credit line along the bottom, the bevel over the rest.
  auto* credit = Find<vcl::TStaticText>("StaticText1");
  auto* bevel = Find<vcl::TBevel>("Bevel1");
  EXPECT_EQ(credit->Top() + credit->Height(), form->ClientHeight());
  EXPECT_EQ(credit->Width(), form->ClientWidth());
  EXPECT_EQ(FaceRect(*bevel), (vcl::layout::Rect{0, 0, form->ClientWidth(), credit->Top()}));
  EXPECT_EQ(form->ClientWidth(), vcl::MulDiv(847, num, den));
  EXPECT_EQ(form->ClientHeight(), vcl::MulDiv(597, num, den));
  // Large enough for its layout: no scroll bar.
  EXPECT_FALSE(GetWindowLongW(vcl::WindowOf(*form), GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL));
}

INSTANTIATE_TEST_SUITE_P(Densities, LayoutAtDensity, ::testing::Values(96, 120),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "dpi"; });

// What the window looks like on screen, read back from the screen and from the controls: at
// both densities the window shows the form's colour wherever no control draws its own, the
// tempo box shows its whole number, the memos and the caption their whole text, and the
// credit line its own characters.
class LookAtDensity : public WindowTest, public ::testing::WithParamInterface<int> {
 protected:
  // Loaded, shown and painted through to the screen.
  void ShowPainted() {
    Load(GetParam());
    Show();
    RedrawWindow(vcl::WindowOf(*form), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    app->ProcessMessages();
    GdiFlush();
  }
  // The colour on screen at a point of a window's client area.
  static COLORREF PixelAt(HWND hwnd, POINT at) {
    ClientToScreen(hwnd, &at);
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, at.x, at.y);
    ReleaseDC(nullptr, dc);
    return c;
  }
  static std::string Hex(COLORREF c) {
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
  }
  // Waits for the screen to show the colour there: painting reaches the X server after the
  // window procedure is done with it.
  static std::string SeenAt(HWND hwnd, POINT at, COLORREF expected) {
    COLORREF c = PixelAt(hwnd, at);
    for (int i = 0; i < 100 && c != expected; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      vcl::Application->ProcessMessages();
      c = PixelAt(hwnd, at);
    }
    return Hex(c);
  }
};

TEST_P(LookAtDensity, TheFormsColourShowsWhereNoControlDrawsItsOwn) {
  ShowPainted();
  const COLORREF face = vcl::ToColorRef(vcl::clBtnFace);
  ASSERT_NE(face, RGB(0, 0, 0));
  HWND surface = vcl::SurfaceOf(*form);
  auto* memo = Find<vcl::TMemo>("Memo1");
  auto* button = Find<vcl::TButton>("StartBtn");
  auto* group = Find<vcl::TRadioGroup>("SoundGrp");
  auto* credit = Find<vcl::TStaticText>("StaticText1");
  struct Spot {
    const char* where;
    HWND window;
    POINT at;
    COLORREF colour;
  };
  const auto rows = vcl::layout::RadioRows(group->Width(), group->Height(), group->Items.Count(),
                                           vcl::LineHeightOf(group->Peer().Font()));
  RECT link;
  GetClientRect(credit->Peer().hwnd, &link);
  std::vector<Spot> spots = {
      {"the bevel between the description and the tempo caption", surface,
       {(memo->Left() + memo->Width() + Find<vcl::TLabel>("Label1")->Left()) / 2, memo->Top() + memo->Height() / 2}, face},
      {"the bevel below the button", surface, {button->Left() + button->Width() / 2, button->Top() + button->Height() + 20},
       face},
      {"the sound group inside its frame, above the first item", group->Peer().hwnd,
       {group->Width() / 2, (rows[0].top + vcl::LineHeightOf(group->Peer().Font())) / 2 + 2}, face},
      {"the end of a sound item's row, past its text", group->Peer().items[2], {rows[2].width - 3, rows[2].height / 2},
       face},
      {"the credit line left of its text", surface, {2, credit->Top() + credit->Height() / 2}, face},
      {"the credit link's own window, at its corner", credit->Peer().hwnd, {0, 0}, face},
      {"the description's margin", memo->Peer().hwnd, {6, 6}, RGB(255, 255, 221)},
      {"the tempo caption's corner", Find<vcl::TLabel>("Label1")->Peer().hwnd, {1, 1}, RGB(255, 255, 255)},
  };
  for (const Spot& s : spots) EXPECT_EQ(SeenAt(s.window, s.at, s.colour), Hex(s.colour)) << s.where;
}

TEST_P(LookAtDensity, TheTempoBoxShowsItsWholeNumber) {
  ShowPainted();
  auto* box = Find<vcl::TSpinEdit>("BeatRate");
  HWND edit = box->Peer().hwnd;
  RECT area;
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  for (const char* tempo : {"120", "240", "188", "40"}) {
    SCOPED_TRACE(tempo);
    box->SetFocus();
    box->SetText(tempo);
    app->ProcessMessages();
    // Scrolled to the caret at the end, the first digit would lie left of the text area.
    const LRESULT first = SendMessageW(edit, EM_POSFROMCHAR, 0, 0);
    EXPECT_GE(static_cast<short>(LOWORD(first)), area.left) << "the first digit is scrolled out of sight";
    const auto last = static_cast<WPARAM>(std::string(tempo).size() - 1);
    EXPECT_LE(static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, last, 0))), area.right);
  }
}

TEST_P(LookAtDensity, TheMemosAndTheCaptionShowTheirWholeText) {
  ShowPainted();
  // The hints have room for their lines as the layout breaks them; the description for all of
  // its text once reflowed, without scrolling.
  struct Case {
    const char* name;
    int lines;
  };
  for (const Case& c : {Case{"Memo2", 2}, Case{"Memo3", 3}}) {
    SCOPED_TRACE(c.name);
    auto* memo = Find<vcl::TMemo>(c.name);
    HWND edit = memo->Peer().hwnd;
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), c.lines) << "a line of the layout was broken again";
    RECT area;
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    const LRESULT end = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(GetWindowTextLengthW(edit) - 1), 0);
    EXPECT_LE(static_cast<short>(HIWORD(end)) + vcl::LineHeightOf(memo->Peer().Font()), area.bottom + 1)
        << "the last line is cut off";
  }
  // A rectangle the program sets is the one the lines get, whatever the edit's own margins.
  auto* description = Find<vcl::TMemo>("Memo1");
  const vcl::TRect inner = description->ClientRect();
  vcl::TRect inset{20, 20, inner.Right - 20, inner.Bottom - 20};
  description->Perform(EM_SETRECT, 0, reinterpret_cast<std::intptr_t>(&inset));
  RECT got;
  SendMessageW(description->Peer().hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.left, inset.Left);
  EXPECT_EQ(got.top, inset.Top);
  // Beyond the right edge only the blank a line may end in.
  EXPECT_GE(got.right, inset.Right);
  EXPECT_LE(got.right, inset.Right + vcl::LineHeightOf(description->Peer().Font()) / 2);
  // The caption in the font it draws with, wrapped as the static wraps it, within its height.
  auto* label = Find<vcl::TLabel>("Label1");
  HWND caption = label->Peer().hwnd;
  RECT client;
  GetClientRect(caption, &client);
  HDC dc = GetDC(caption);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(caption, WM_GETFONT, 0, 0)));
  RECT needed{0, 0, client.right, 0};
  DrawTextW(dc, L"Beats per minute (40 to 240)", -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(caption, dc);
  EXPECT_LE(needed.bottom, client.bottom) << "the caption's last line is cut off";
  EXPECT_EQ(needed.bottom / tm.tmHeight, 2) << "two lines, as the layout has room for";
}

TEST_P(LookAtDensity, TheCreditLineShowsItsOwnCharacters) {
  ShowPainted();
  auto* credit = Find<vcl::TStaticText>("StaticText1");
  // The caption as the layout gives it, in UTF-8, and in the link as UTF-16.
  const std::string layout = LayoutText();
  const std::size_t at = layout.find("Caption = '", layout.find("object StaticText1"));
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + 11;
  const std::string caption = layout.substr(from, layout.find('\'', from) - from);
  EXPECT_EQ(credit->Caption(), caption);
  wchar_t text[512];
  GetWindowTextW(credit->Peer().hwnd, text, 512);
  const std::wstring shown = text;
  EXPECT_NE(shown.find(winapi::Widen(caption)), std::wstring::npos);
  if (caption.find("\xC2\xB7") != std::string::npos) {
    EXPECT_NE(shown.find(L'\u00B7'), std::wstring::npos) << "the middle dot";
  }
}

// The button sets its caption without painting at once (the Start and Stop steps call the
// sound right after): the next pumps paint the new text, and the old one again on the way back.
TEST_P(LookAtDensity, AButtonsNewCaptionIsPaintedByTheNextPumps) {
  ShowPainted();
  auto* button = Find<vcl::TButton>("StartBtn");
  HWND hwnd = button->Peer().hwnd;
  // The button's client area as the screen shows it.
  auto shot = [hwnd] {
    RECT r;
    GetClientRect(hwnd, &r);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, r.right, r.bottom, screen, o.x, o.y, SRCCOPY);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(mem, x, y));
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return pixels;
  };
  auto settle = [&](auto done) {
    auto now = shot();
    for (int i = 0; i < 100 && !done(now); ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      app->ProcessMessages();
      now = shot();
    }
    return now;
  };
  const auto start = settle([](const auto&) { return true; });
  button->SetCaption("Stop");
  wchar_t text[16] = {};
  GetWindowTextW(hwnd, text, 16);
  EXPECT_EQ(std::wstring(text), L"Stop");
  EXPECT_EQ(button->Caption(), "Stop");
  EXPECT_NE(settle([&](const auto& now) { return now != start; }), start) << "the new caption was not painted";
  button->SetCaption("Start");
  EXPECT_EQ(settle([&](const auto& now) { return now == start; }), start) << "the old caption did not come back";
}

INSTANTIATE_TEST_SUITE_P(Densities, LookAtDensity, ::testing::Values(96, 120),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "dpi"; });

// A move to a screen of another density, as Windows tells a per-monitor aware window of it
// (WM_GETDPISCALEDSIZE, then WM_DPICHANGED with the rectangle to take; Wine sends neither, so
// the test does): the window is laid out as a load at that density lays it out, the program's
// margins of the description stay as they were set, and the way back gives the first places.
TEST_F(WindowTest, ANewDensityLaysTheWindowOutAsALoadThere) {
  Load(120);
  // Laid out for 120 whatever the screen here says.
  form->Peer().dpi = 120;
  Show();
  HWND window = vcl::WindowOf(*form);
  auto* description = Find<vcl::TMemo>("Memo1");
  const vcl::TRect client = description->ClientRect();
  vcl::TRect inset{20, 20, client.Right - 20, client.Bottom - 20};
  description->Perform(EM_SETRECT, 0, reinterpret_cast<std::intptr_t>(&inset));
  for (const int dpi : {96, 120, 144, 120}) {
    SCOPED_TRACE(dpi);
    SIZE size{};
    ASSERT_TRUE(SendMessageW(window, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(dpi), reinterpret_cast<LPARAM>(&size)));
    RECT now;
    GetWindowRect(window, &now);
    RECT suggested{now.left, now.top, now.left + size.cx, now.top + size.cy};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    app->ProcessMessages();
    const auto [num, den] = RatioAt(dpi);
    // The size asked for is the layout's client area in a frame of the new density. (Wine keeps
    // the frame of its own density, so the client area taken is compared by its size alone.)
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    EXPECT_EQ(size.cx - (frame.right - frame.left), vcl::MulDiv(847, num, den));
    EXPECT_EQ(size.cy - (frame.bottom - frame.top), vcl::MulDiv(597, num, den));
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL)) << "the window fits its layout";
    for (const Design& d : kDesign) {
      SCOPED_TRACE(d.name);
      auto* c = Find<vcl::TControl>(d.name);
      const auto expected = Scaled(d.rect, num, den);
      EXPECT_EQ(c->Left(), expected.left);
      EXPECT_EQ(c->Top(), expected.top);
      if (std::string(d.name) != "Label1") {
        EXPECT_EQ(FaceRect(*c), expected);
      }
    }
    auto* credit = Find<vcl::TStaticText>("StaticText1");
    EXPECT_EQ(credit->Top() + credit->Height(), form->ClientHeight());
    // The window font, and the fonts controls set for themselves.
    EXPECT_EQ(form->Peer().font_data.Height, vcl::MulDiv(-18, dpi, 120));
    EXPECT_EQ(description->Peer().FontData().Height, vcl::MulDiv(-17, num, den));
    EXPECT_EQ(credit->Peer().FontData().Height, vcl::MulDiv(-17, num, den));
    RECT text;
    SendMessageW(description->Peer().hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    const vcl::TRect inner = description->ClientRect();
    EXPECT_EQ(text.left, 20);
    EXPECT_EQ(text.top, 20);
    EXPECT_GE(text.right, inner.Right - 20);
    EXPECT_LE(text.right, inner.Right - 20 + vcl::LineHeightOf(description->Peer().Font()) / 2);
  }
}

// What a screen reader reads through MSAA, as the Linux window gives it over AT-SPI: the
// tempo box by its caption, the memos by the names the layout gives them, the link by its
// text, and the rest by their own texts.
TEST_F(WindowTest, ScreenReadersReadTheNamesTheLinuxWindowGives) {
  Load(96);
  Show();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto name_of = [](HWND hwnd) -> std::string {
    IAccessible* object = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&object));
    if (FAILED(found) || !object) {
      char text[48];
      snprintf(text, sizeof text, "(no object: 0x%08lx)", static_cast<unsigned long>(found));
      return text;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT hr = object->get_accName(self, &name);
    object->Release();
    if (FAILED(hr) || !name) return "(no name)";
    const std::string text = winapi::Narrow(name);
    SysFreeString(name);
    return text;
  };
  auto* credit = Find<vcl::TStaticText>("StaticText1");
  auto* group = Find<vcl::TRadioGroup>("SoundGrp");
  const std::pair<HWND, std::string> expected[] = {
      {vcl::WindowOf(*Find<vcl::TSpinEdit>("BeatRate")), "Beats per minute (40 to 240)"},
      {vcl::WindowOf(*Find<vcl::TMemo>("Memo1")), "Description"},
      {vcl::WindowOf(*Find<vcl::TMemo>("Memo2")), "Hint on the sounds"},
      {vcl::WindowOf(*Find<vcl::TMemo>("Memo3")), "Hint on the button"},
      {vcl::WindowOf(*credit), credit->Caption()},
      {vcl::WindowOf(*Find<vcl::TButton>("StartBtn")), "Start"},
      {vcl::WindowOf(*group), "Sound"},
      {group->Peer().items[0], "Click1"},
      {group->Peer().items[3], "Unused"},
  };
  for (const auto& [hwnd, name] : expected) EXPECT_EQ(name_of(hwnd), name);
  // A caption changed later names the box anew.
  Find<vcl::TLabel>("Label1")->SetCaption("Tempo");
  EXPECT_EQ(name_of(vcl::WindowOf(*Find<vcl::TSpinEdit>("BeatRate"))), "Tempo");
  CoUninitialize();
}

// Tab goes round in the layout's order, enters the sound group on its chosen item and never
// stops at the credit line; Shift+Tab goes back the same way.
TEST_F(WindowTest, TabGoesRoundInTheLayoutsOrder) {
  Load(96);
  Show();
  auto* group = Find<vcl::TRadioGroup>("SoundGrp");
  group->SetItemIndex(2);
  const std::vector<HWND> ring = {vcl::WindowOf(*Find<vcl::TButton>("StartBtn")), group->Peer().items[2],
                                  vcl::WindowOf(*Find<vcl::TMemo>("Memo1")),
                                  vcl::WindowOf(*Find<vcl::TSpinEdit>("BeatRate")),
                                  vcl::WindowOf(*Find<vcl::TMemo>("Memo2")), vcl::WindowOf(*Find<vcl::TMemo>("Memo3"))};
  ASSERT_EQ(GetFocus(), ring[0]) << "the first stop has the focus when the window opens";
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
    std::vector<HWND> visited{GetFocus()};
    for (std::size_t i = 0; i < ring.size(); ++i) {
      Key(VK_TAB, back);
      visited.push_back(GetFocus());
    }
    std::vector<HWND> expected = ring;
    if (back) std::reverse(expected.begin() + 1, expected.end());
    expected.push_back(ring.front());
    EXPECT_EQ(visited, expected);
  }
}

struct TempoCase {
  const char* typed;
  const char* while_typing;
  const char* after_leaving;
};
// Any text stands while typed; leaving the box clamps a number outside 40..240.
constexpr TempoCase kTempoCases[] = {
    {"300", "300", "240"}, {"7", "7", "40"}, {"120", "120", "120"}, {"-5", "-5", "40"}, {"abc", "abc", "abc"},
};

TEST_F(WindowTest, TypedTempoStandsUntilTheFocusLeaves) {
  Load(96);
  Show();
  auto* box = Find<vcl::TSpinEdit>("BeatRate");
  for (const TempoCase& c : kTempoCases) {
    SCOPED_TRACE(c.typed);
    box->SetFocus();
    SendMessageW(vcl::WindowOf(*box), EM_SETSEL, 0, -1);
    const int changes = form->handlers["BeatRateChange"];
    Type(c.typed);
    EXPECT_EQ(box->Text(), c.while_typing);
    EXPECT_GT(form->handlers["BeatRateChange"], changes);
    Key(VK_TAB);
    EXPECT_FALSE(box->Focused());
    EXPECT_EQ(box->Text(), c.after_leaving);
  }
}

// The arrow keys and the up-down's buttons step by one from what the text reads, within the range.
TEST_F(WindowTest, TheArrowsStepTheTempoWithinItsRange) {
  Load(96);
  Show();
  auto* box = Find<vcl::TSpinEdit>("BeatRate");
  box->SetFocus();
  box->SetText("120");
  Key(VK_UP);
  EXPECT_EQ(box->Text(), "121");
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(box->Text(), "119");
  box->SetText("240");
  Key(VK_UP);
  EXPECT_EQ(box->Text(), "240");
  box->SetText("300");
  Key(VK_DOWN);
  EXPECT_EQ(box->Text(), "240") << "a step from outside the range lands inside it";
  // A click on the upper half of the arrows, then on the lower half.
  HWND arrows = box->Peer().buddy;
  RECT r;
  GetClientRect(arrows, &r);
  box->SetText("100");
  for (const auto& [y, expected] : {std::pair{r.bottom / 4, "101"}, std::pair{r.bottom * 3 / 4, "100"}}) {
    PostMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, y));
    PostMessageW(arrows, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, y));
    app->ProcessMessages();
    EXPECT_EQ(box->Text(), expected);
  }
}

// Enter and Space press the focused button; Enter in a memo is a line break there, not a press.
TEST_F(WindowTest, EnterAndSpacePressTheFocusedButton) {
  Load(96);
  Show();
  auto* button = Find<vcl::TButton>("StartBtn");
  for (const WORD key : {WORD{VK_RETURN}, WORD{VK_SPACE}}) {
    SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Space");
    button->SetFocus();
    const int before = form->handlers["StartBtnClick"];
    Key(key);
    EXPECT_EQ(form->handlers["StartBtnClick"], before + 1);
  }
  Find<vcl::TMemo>("Memo3")->SetFocus();
  const int before = form->handlers["StartBtnClick"];
  Key(VK_RETURN);
  EXPECT_EQ(form->handlers["StartBtnClick"], before);
}

// A shown window of this thread of that class (a menu's, a box's); null when there is none.
HWND ShownWindowOfClass(const wchar_t* name) {
  struct Search {
    const wchar_t* name;
    HWND found;
  } search{name, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), [](HWND w, LPARAM arg) {
    auto* s = reinterpret_cast<Search*>(arg);
    wchar_t cls[16];
    GetClassNameW(w, cls, 16);
    if (wcscmp(cls, s->name) != 0 || !IsWindowVisible(w)) return TRUE;
    s->found = w;
    return FALSE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Watches for a context menu of this thread from inside its loop: where it opened and what it
// offers, then the keys that answer it.
struct MenuSeen {
  bool shown = false;
  POINT at{};
  std::vector<std::wstring> items;
};
struct OpenMenu {
  static inline MenuSeen seen;
  static inline std::vector<WORD> keys;
  static void Expect(std::vector<WORD> answer) {
    seen = MenuSeen{};
    keys = std::move(answer);
    SetTimer(nullptr, 0, 20, &Tick);
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = ShownWindowOfClass(L"#32768");
    if (!menu) return;
    KillTimer(nullptr, id);
    seen.shown = true;
    RECT r;
    GetWindowRect(menu, &r);
    seen.at = {r.left, r.top};
    auto* items = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
    for (int i = 0; items && i < GetMenuItemCount(items); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(items, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      seen.items.emplace_back(text);
    }
    for (WORD k : keys) {
      PostMessageW(menu, WM_KEYDOWN, k, 1);
      PostMessageW(menu, WM_KEYUP, k, static_cast<LPARAM>(0xC0000001u));
    }
  }
};

// The arrows move the choice round the items, each move one OnClick; a right click on an item
// or on the group's frame asks for the context menu at the pointer, and the choice stays.
TEST_F(WindowTest, TheSoundGroupsArrowsAndContextMenu) {
  Load(96);
  Show();
  auto* group = Find<vcl::TRadioGroup>("SoundGrp");
  group->SetItemIndex(0);
  group->SetFocus();
  ASSERT_EQ(GetFocus(), group->Peer().items[0]);
  Key(VK_DOWN);
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(GetFocus(), group->Peer().items[1]);
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(group->ItemIndex(), group->Items.Count() - 1) << "wraps at the top";
  EXPECT_EQ(form->handlers["SoundGrpClick"], 3);
  // Tab stops only at the chosen item.
  for (std::size_t i = 0; i < group->Peer().items.size(); ++i)
    EXPECT_EQ((GetWindowLongW(group->Peer().items[i], GWL_STYLE) & WS_TABSTOP) != 0,
              static_cast<int>(i) == group->ItemIndex());

  // The real menu, read while it is open (its loop runs the thread's timers) and answered
  // with the keys, as a user answers it.
  ASSERT_NE(group->PopupMenu, nullptr);
  const int chosen = group->ItemIndex();
  // On an item, and on the caption's line, which the group box leaves to the surface beneath.
  HWND item = group->Peer().items[1];
  const POINT on_item{5, 5};
  POINT item_screen = on_item;
  ClientToScreen(item, &item_screen);
  OpenMenu::Expect({VK_DOWN, VK_DOWN, VK_RETURN});
  PostMessageW(item, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(on_item.x, on_item.y));
  PostMessageW(item, WM_RBUTTONUP, 0, MAKELPARAM(on_item.x, on_item.y));
  app->ProcessMessages();
  ASSERT_TRUE(OpenMenu::seen.shown) << "no menu opened";
  EXPECT_EQ(OpenMenu::seen.items, (std::vector<std::wstring>{L"Open", L"Replace"}));
  EXPECT_EQ(OpenMenu::seen.at.x, item_screen.x);
  EXPECT_EQ(OpenMenu::seen.at.y, item_screen.y);
  EXPECT_EQ(form->handlers["Replace1Click"], 1) << "the second item, chosen with the keys";
  EXPECT_EQ(form->handlers["Open1Click"], 0);
  EXPECT_EQ(group->ItemIndex(), chosen);

  const POINT on_caption{group->Left() + group->Width() - 10, group->Top() + 3};
  POINT caption_screen = on_caption;
  ClientToScreen(vcl::SurfaceOf(*form), &caption_screen);
  OpenMenu::Expect({VK_ESCAPE});
  PostMessageW(vcl::SurfaceOf(*form), WM_RBUTTONUP, 0, MAKELPARAM(on_caption.x, on_caption.y));
  app->ProcessMessages();
  ASSERT_TRUE(OpenMenu::seen.shown) << "no menu opened on the caption's line";
  EXPECT_EQ(OpenMenu::seen.at.x, caption_screen.x);
  EXPECT_EQ(OpenMenu::seen.at.y, caption_screen.y);
  EXPECT_EQ(form->handlers["Replace1Click"] + form->handlers["Open1Click"], 1) << "Escape chooses nothing";
  EXPECT_EQ(group->ItemIndex(), chosen);
  EXPECT_EQ(ShownWindowOfClass(L"#32768"), nullptr) << "the menu is gone";
}

// A window smaller than its layout shows scroll bars, and scrolling moves the controls.
TEST_F(WindowTest, ASmallWindowScrollsItsLayout) {
  Load(96);
  Show();
  const int full_width = form->ClientWidth(), full_height = form->ClientHeight();
  HWND window = vcl::WindowOf(*form);
  form->SetClientSize(300, 200);
  app->ProcessMessages();
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_HSCROLL);
  HWND button = vcl::WindowOf(*Find<vcl::TButton>("StartBtn"));
  RECT before, after;
  GetWindowRect(button, &before);
  SendMessageW(window, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(window, WM_HSCROLL, SB_LINEDOWN, 0);
  GetWindowRect(button, &after);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(before.top - after.top, client.bottom) << "a page down moves by the client height";
  EXPECT_EQ(before.left - after.left, 16);
  // As large as the layout again: no bars, and nothing scrolled.
  form->SetClientSize(full_width, full_height);
  app->ProcessMessages();
  EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL));
  EXPECT_EQ(WindowRect(vcl::SurfaceOf(*form)), (vcl::layout::Rect{0, 0, full_width, full_height}));
}

// A sound output that says when it is let go.
class WatchedOutput final : public audio::SoundOutput {
 public:
  explicit WatchedOutput(bool& gone) : gone_(gone) {}
  ~WatchedOutput() override { gone_ = true; }
  audio::ClipFormat Format() const override { return {}; }
  bool Play(std::span<const std::byte>, std::shared_ptr<const audio::Clip>, std::int64_t) override { return false; }
  void Stop() override {}

 private:
  bool& gone_;
};

// The log-off as Windows sends it: the query saves (the close handlers run) and the program
// goes on; the end of the session ends it, as the close box does, and lets the sound output go
// before it returns, since the system may end the process at once.
TEST_F(WindowTest, TheSessionsEndingMessagesEndTheProgram) {
  Load(96);
  Show();
  bool gone = false;
  audio::SetSoundOutput(std::make_unique<WatchedOutput>(gone));
  HWND window = vcl::WindowOf(*form);
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  EXPECT_EQ(form->close_queries, 1);
  EXPECT_EQ(form->closes, 1);
  EXPECT_FALSE(app->Terminated());
  EXPECT_FALSE(gone);
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(form->close_queries, 2);
  EXPECT_EQ(form->closes, 2);
  EXPECT_TRUE(app->Terminated());
  EXPECT_TRUE(gone);
}

// A log-off called off ends nothing, and the sound output stays.
TEST_F(WindowTest, ACalledOffLogOffLeavesTheProgramRunning) {
  Load(96);
  Show();
  bool gone = false;
  audio::SetSoundOutput(std::make_unique<WatchedOutput>(gone));
  HWND window = vcl::WindowOf(*form);
  SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(app->Terminated());
  EXPECT_TRUE(form->Visible());
  EXPECT_FALSE(gone);
  audio::SetSoundOutput(nullptr);
}

// A console's Ctrl+C reaches the running message loop, which closes the window as its close
// box does: the close handlers run and the loop ends.
TEST_F(WindowTest, ACtrlCOnTheConsoleClosesTheRunningWindow) {
  // A console of the test's own, watched by an application made after it.
  app.reset();
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  SetUp();
  Load(96);
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  // Should the request be lost, the loop still ends, and the counts below say so.
  SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    vcl::Application->Terminate();
  });
  app->Run();
  EXPECT_EQ(TForm1::closes_in_process, 1);
  EXPECT_TRUE(app->Terminated());
}

// The default error report is a stop box with the message and the program's title.
TEST_F(WindowTest, TheErrorReportIsAStopBox) {
  Load(96);
  Show();
  static std::wstring seen_title, seen_text;
  // Runs inside the box's own loop, once the box is there, and presses OK.
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = ShownWindowOfClass(L"#32770");
    if (!box) return;
    KillTimer(nullptr, id);
    wchar_t text[256];
    GetWindowTextW(box, text, 256);
    seen_title = text;
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    seen_text = text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  app->Dispatch([] { throw vcl::Exception("Cannot open clk.wav"); });
  EXPECT_EQ(seen_text, L"Cannot open clk.wav.");
  EXPECT_EQ(seen_title, L"vcl_win32_tests");
}

}  // namespace
