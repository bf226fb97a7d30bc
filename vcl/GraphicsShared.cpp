/*
 * Looks colour names up in a fixed table and scales whole numbers with rounding, keeping no state.
 */
#include "vcl/Graphics.h"

#include <cstdint>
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
  // The match is exact, case included: "clred" finds nothing.
  for (const auto& [n, c] : kNamedColours)
    if (name == n) return c;
  return std::nullopt;
}

int MulDiv(int n, int m, int d) {
  // Widened first, so the product can't overflow. Adding half of d before the truncating division
  // rounds: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3. This needs a positive d.
  const std::int64_t p = std::int64_t{n} * m;
  const std::int64_t half = d / 2;
  return static_cast<int>(p >= 0 ? (p + half) / d : (p - half) / d);
}

}  // namespace vcl
