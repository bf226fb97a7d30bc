/*
 * Turns the program's colours and font records into the toolkit's and puts them on widgets.
 * ApplyFont and ApplyTextBackground start from the widget's present palette, change only their own
 * roles and set it back, so one keeps what the other set. Both resolve colours through ToQColor,
 * while ApplyFont and TextHeightOf share ToQFont, so a height is measured on the same font a
 * widget would get.
 */
#include "vcl/qt/Peer.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vcl {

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
  // The lowest byte is red and the third is blue: 0x00FF8000 gives red 0, green 128, blue 255.
  const auto v = static_cast<std::uint32_t>(colour);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QFont ToQFont(const TFontData& data) {
  QFont font(QString::fromStdString(data.Name));
  // The sign is dropped, so -13 and 13 both give 13 pixels; 0 becomes 1, as setPixelSize takes
  // only sizes above zero.
  font.setPixelSize(std::max(1, std::abs(data.Height)));
  font.setBold(data.Bold);
  font.setItalic(data.Italic);
  font.setUnderline(data.Underline);
  font.setStrikeOut(data.StrikeOut);
  return font;
}

void ApplyFont(QWidget* widget, const TFontData& font) {
  widget->setFont(ToQFont(font));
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

int TextHeightOf(const TFontData& font) { return QFontMetrics(ToQFont(font)).height(); }

}  // namespace vcl
