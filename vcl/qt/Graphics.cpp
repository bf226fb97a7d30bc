#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vcl {
namespace {

constexpr std::pair<const char*, TColor> kNamedColours[] = {
    {"clWindow", clWindow},   {"clWindowText", clWindowText}, {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}, {"clGrayText", clGrayText},
    {"clBtnText", clBtnText}, {"clBlack", clBlack},     {"clMaroon", clMaroon},
    {"clGreen", clGreen},     {"clOlive", clOlive},     {"clNavy", clNavy},
    {"clPurple", clPurple},   {"clTeal", clTeal},       {"clGray", clGray},
    {"clSilver", clSilver},   {"clRed", clRed},         {"clLime", clLime},
    {"clYellow", clYellow},   {"clBlue", clBlue},       {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},       {"clWhite", clWhite},
};

}  // namespace

std::optional<TColor> ColorFromName(const std::string& name) {
  for (const auto& [n, c] : kNamedColours)
    if (name == n) return c;
  return std::nullopt;
}

QColor ToQColor(TColor colour, const QPalette& palette) {
  if ((static_cast<std::uint32_t>(colour) & 0xFF000000u) == static_cast<std::uint32_t>(clSystemColor)) {
    switch (colour) {
      case clWindow: return palette.color(QPalette::Active, QPalette::Base);
      case clWindowText: return palette.color(QPalette::Active, QPalette::Text);
      case clHighlight: return palette.color(QPalette::Active, QPalette::Highlight);
      case clHighlightText: return palette.color(QPalette::Active, QPalette::HighlightedText);
      case clGrayText: return palette.color(QPalette::Disabled, QPalette::Text);
      case clBtnText: return palette.color(QPalette::Active, QPalette::ButtonText);
      default: return palette.color(QPalette::Active, QPalette::Button);  // clBtnFace
    }
  }
  const auto v = static_cast<std::uint32_t>(colour);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QFont TFontData::ToQFont() const {
  QFont font(QString::fromStdString(Name));
  font.setPixelSize(std::max(1, std::abs(Height)));
  font.setBold(Bold);
  font.setItalic(Italic);
  font.setUnderline(Underline);
  font.setStrikeOut(StrikeOut);
  return font;
}

void ApplyFont(QWidget* widget, const TFontData& font) {
  widget->setFont(font.ToQFont());
  if (font.Color == clWindowText) return;
  QPalette palette = widget->palette();
  const QColor c = ToQColor(font.Color, palette);
  // Each kind of widget draws its text in one of these.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, c);
  widget->setPalette(palette);
}

void ApplyTextBackground(QWidget* widget, TColor colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, ToQColor(colour, palette));
  widget->setPalette(palette);
}

int TextHeightOf(const TFontData& font) { return QFontMetrics(font.ToQFont()).height(); }

int MulDiv(int n, int m, int d) {
  const std::int64_t p = std::int64_t{n} * m;
  const std::int64_t half = d / 2;
  return static_cast<int>(p >= 0 ? (p + half) / d : (p - half) / d);
}

}  // namespace vcl
