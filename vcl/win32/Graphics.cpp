#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "vcl/win32/Peer.h"
#include "winapi/win32/Text.h"

namespace vcl {

COLORREF ToColorRef(TColor colour) {
  const auto v = static_cast<std::uint32_t>(colour);
  // The desktop's colours carry the system colour's index in the low byte.
  if ((v & 0xFF000000u) == static_cast<std::uint32_t>(clSystemColor)) return GetSysColor(static_cast<int>(v & 0xFF));
  return static_cast<COLORREF>(v & 0xFFFFFF);
}

HFONT MakeFont(const TFontData& font) {
  LOGFONTW lf{};
  // Negative: the character height, as layouts give it.
  lf.lfHeight = font.Height;
  lf.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = font.Italic;
  lf.lfUnderline = font.Underline;
  lf.lfStrikeOut = font.StrikeOut;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  const std::wstring name = winapi::Widen(font.Name);
  wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

namespace {

TEXTMETRICW MetricsOf(HDC dc, HFONT font) {
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  return tm;
}

}  // namespace

// Ascent and descent each rounded up from the font's design, as the Linux build's toolkit
// measures them: GDI rounds each to the nearest, which for Arial at 18 pixels gives 20 where
// the layouts, and the Linux window, count 21; the window then scales alike on both.
int LineHeightOf(HFONT font) {
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  HDC dc = GetDC(nullptr);
  const TEXTMETRICW tm = MetricsOf(dc, font);
  int height = tm.tmHeight;
  OUTLINETEXTMETRICW otm{};
  otm.otmSize = sizeof otm;
  HGDIOBJ old = SelectObject(dc, font);
  const bool outline = GetOutlineTextMetricsW(dc, sizeof otm, &otm) != 0;
  SelectObject(dc, old);
  if (outline && otm.otmEMSquare > 0 && lf.lfHeight < 0) {
    LOGFONTW design = lf;
    design.lfHeight = -static_cast<LONG>(otm.otmEMSquare);
    HFONT big = CreateFontIndirectW(&design);
    const TEXTMETRICW units = MetricsOf(dc, big);
    DeleteObject(big);
    const std::int64_t em = otm.otmEMSquare, px = -lf.lfHeight;
    const auto up = [&](std::int64_t v) { return static_cast<int>((v * px + em - 1) / em); };
    height = up(units.tmAscent) + up(units.tmDescent);
  }
  ReleaseDC(nullptr, dc);
  return height;
}

int TextHeightOf(const TFontData& font) {
  HFONT f = MakeFont(font);
  const int height = LineHeightOf(f);
  DeleteObject(f);
  return height;
}

std::wstring ToCaption(const std::string& text) {
  std::wstring out;
  for (wchar_t c : winapi::Widen(text)) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
}

}  // namespace vcl
