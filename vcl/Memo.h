#pragma once
// The text controls: a one-line edit box and the multi-line memo. Text crosses the boundary as
// one string with CR LF line breaks.
#include <cstdint>
#include <optional>
#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/Types.h"

namespace vcl {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A text control whose whole text can be read and written.
class TCustomEdit : public TControl {
 public:
  virtual std::string Text() const = 0;
  // Writing the text the control already holds changes nothing: no change event, and caret
  // and scroll position stay where they are.
  virtual void SetText(const std::string& text) = 0;
  virtual bool ReadOnly() const = 0;
  virtual void SetReadOnly(bool on) = 0;

  // Raised by every change of the text, whatever made it.
  TNotifyEvent OnChange;

 protected:
  explicit TCustomEdit(TControlPeer* peer) : TControl(peer) {}
};

// A one-line edit box. It holds whatever it is given, line breaks included.
class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TForm* parent);

  std::string Text() const override;
  void SetText(const std::string& text) override;
  bool ReadOnly() const override;
  void SetReadOnly(bool on) override;
};

// A multi-line edit box: word wrap on, no scroll bars, editable, and Tab moves the focus on.
class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TForm* parent);

  // Every CR LF is a line break; a lone CR or LF is kept as it is and breaks no line.
  std::string Text() const override;
  void SetText(const std::string& text) override;
  bool ReadOnly() const override;
  void SetReadOnly(bool on) override;

  // On: lines break at the right edge of the text rectangle. Off: they run on, clipped there.
  bool WordWrap() const;
  void SetWordWrap(bool on);
  // A scroll bar asked for is always shown, as the platform's memo does.
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle style);

  // The text area's background.
  void SetColor(TColor colour);

  // Inside the border and without the scroll bars; Left and Top are 0.
  TRect ClientRect() const;
  // Where the text is laid out, in client coordinates: the rectangle last set through
  // EM_SETRECT, or else the client area less a small gap at either side.
  TRect TextRect() const;

  // Answers EM_SETRECT with wParam 0: lParam is the address of a TRect that from then on
  // bounds the text (it stays in force when the control is resized), or 0 for the default.
  // The part of an oversized or inverted rectangle outside the client area is dropped, so the
  // text area can shrink to nothing and only the background shows. Other messages are ignored.
  // Returns 0.
  std::intptr_t Perform(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

 private:
  class Box;
  friend class Box;
  Box* box() const;
  void UpdateMargins();

  TScrollStyle scroll_bars_ = TScrollStyle::ssNone;
  std::optional<TRect> text_rect_;
};

}  // namespace vcl
