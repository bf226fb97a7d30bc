#pragma once
// Plain geometry records shared by the controls.
#include <cstdint>

namespace vcl {

// Edges in pixels; Right and Bottom lie just outside the area they bound.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace vcl
