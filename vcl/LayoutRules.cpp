#include "vcl/LayoutRules.h"

#include <algorithm>
#include <climits>

namespace vcl::layout {

const ClassInfo* FindClass(std::string_view name) {
  for (const auto& c : kClasses)
    if (name == c.name) return &c;
  return nullptr;
}

std::vector<int> TabSequence(const std::vector<std::optional<int>>& tab_orders) {
  std::vector<int> out(tab_orders.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int>(i);
  std::stable_sort(out.begin(), out.end(),
                   [&](int a, int b) { return tab_orders[a].value_or(INT_MAX) < tab_orders[b].value_or(INT_MAX); });
  return out;
}

std::vector<Rect> RadioRows(int width, int height, int count, int line_height) {
  // The frame and the space inside it grow with the font; at 16 and 20 pixel lines these are
  // the margins the platform's own group box gives its layout.
  const int margin = line_height / 2 + 4;
  const int top = line_height + 3 + margin;
  const int bottom = std::max(top, height - margin);
  std::vector<Rect> rows;
  for (int i = 0; i < count; ++i) {
    const int y0 = top + (bottom - top) * i / count, y1 = top + (bottom - top) * (i + 1) / count;
    rows.push_back({margin, y0, std::max(0, width - 2 * margin), y1 - y0});
  }
  return rows;
}

}  // namespace vcl::layout
