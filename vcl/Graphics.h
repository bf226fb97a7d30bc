#pragma once
// Colours and font descriptions as layouts give them.
#include <cstdint>
#include <optional>
#include <string>

namespace vcl {

// A platform colour value: red in the low byte, then green, then blue; or, with the high byte
// set, one of the desktop's own colours, looked up in the widget's palette when used.
using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// The colour's name ("clBtnFace"), or none for a name that is not one.
std::optional<TColor> ColorFromName(const std::string& name);

struct TFontData {
  std::string Name = "Arial";
  // Negative: the character height in pixels (the em height, without internal leading), the
  // way layouts store it. Positive heights are cell heights and are not used here.
  int Height = -18;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColor Color = clWindowText;
};

// The height of a line of text in the font: ascent plus descent, which includes the internal
// leading. This is the text height layouts are scaled by.
int TextHeightOf(const TFontData& font);

// n * m / d rounded to the nearest, halves away from zero.
int MulDiv(int n, int m, int d);

}  // namespace vcl
