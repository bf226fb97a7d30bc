#include <windows.h>

#include <algorithm>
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

int LineHeightOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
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
