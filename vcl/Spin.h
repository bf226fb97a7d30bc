#pragma once
// A number box with up and down arrows that lets any text stand while the user types; the
// value is read from the text on demand, and clamped only when the focus leaves.
#include <cstdint>
#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl {

class TSpinEdit : public TControl {
 public:
  explicit TSpinEdit(TForm* parent);

  std::string Text() const;
  void SetText(const std::string& text);
  // The text as a signed 32-bit decimal number; MinValue when it reads as none. Not clamped.
  std::int32_t Value() const;
  void SetValue(std::int32_t value);
  std::int32_t MinValue = 0;
  std::int32_t MaxValue = 100;
  std::int32_t Increment = 1;

  std::int32_t Clamp(std::int32_t value) const;

  // The text area's background.
  void SetColor(TColor colour);

  // Raised by every change of the text, whatever made it.
  TNotifyEvent OnChange;
  // Raised by a mouse click in the text.
  TNotifyEvent OnClick;

 private:
  class Box;
  friend class Box;
  Box* box() const;
  void Step(int steps);
  void FocusLeft();
};

}  // namespace vcl
