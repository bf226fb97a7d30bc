#pragma once
// A control is one Qt widget owned by its parent's widget; the wrapper is owned by its form.
#include <string>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

class QWidget;

namespace vcl {

// The mouse pointer over a control.
enum class TCursor { crDefault, crArrow, crHandPoint, crIBeam, crCross, crHourGlass, crSizeAll, crNo };

class TControl : public TComponent {
 public:
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  QWidget* Widget() const { return widget_; }

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);

  bool Focused() const;
  void SetFocus();

  // The font, and its colour for the text the control draws.
  void SetFont(const TFontData& font);
  void SetCursor(TCursor cursor);
  // For the controls that take the focus: on, Tab stops at the control; off, only a click
  // gives it the focus.
  virtual void SetTabStop(bool on);
  // What a screen reader calls a control that has no caption of its own.
  void SetAccessibleName(const std::string& name);

 protected:
  explicit TControl(QWidget* widget);
  // Every event of every control reaches the program through here.
  void Fire(const TNotifyEvent& handler);

 private:
  QWidget* widget_;
};

}  // namespace vcl
