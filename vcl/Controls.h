#pragma once
// A control is one Qt widget owned by its parent's widget; the wrapper is owned by its form.
#include <string>

#include "vcl/Classes.h"

class QWidget;

namespace vcl {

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

 protected:
  explicit TControl(QWidget* widget);
  // Every event of every control reaches the program through here.
  void Fire(const TNotifyEvent& handler);

 private:
  QWidget* widget_;
};

}  // namespace vcl
