// What the number box does the same on every platform: reading, stepping and clamping the text.
#include <algorithm>
#include <climits>

#include "vcl/Spin.h"
#include "vcl/SysUtils.h"

namespace vcl {

std::int32_t TSpinEdit::Value() const { return StrToIntDef(Text(), MinValue); }

void TSpinEdit::SetValue(std::int32_t value) { SetText(IntToStr(Clamp(value))); }

std::int32_t TSpinEdit::Clamp(std::int32_t value) const {
  // Equal limits mean no limit: with both at 0, a value of 500 passes unchanged.
  if (MinValue == MaxValue) return value;
  if (value < MinValue) return MinValue;
  if (value > MaxValue) return MaxValue;
  return value;
}

void TSpinEdit::Step(int steps) {
  // The sum is formed in 64 bits because 2147483647 plus 1 overflows 32; bounding it first keeps
  // the narrowing cast exact.
  const std::int64_t next = std::int64_t{Value()} + std::int64_t{steps} * Increment;
  const std::int64_t bounded = std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX);
  SetText(IntToStr(Clamp(static_cast<std::int32_t>(bounded))));
}

void TSpinEdit::FocusLeft() {
  const std::int32_t value = Value();
  const std::int32_t clamped = Clamp(value);
  // Numbers are compared, not text, so an in-range "007" keeps its spelling.
  if (clamped != value) SetText(IntToStr(clamped));
}

}  // namespace vcl
