#pragma once
#include <string>

#include "vcl/Controls.h"

class QPushButton;
class QLabel;

namespace vcl {

// A push button. A mouse press moves the focus onto it before the click is reported, so the
// control that had the focus has been left by then.
class TButton : public TControl {
 public:
  explicit TButton(QWidget* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // Presses the button as a mouse click would, the focus move included.
  void Click();

  TNotifyEvent OnClick;

 private:
  QPushButton* button() const;
};

class TLabel : public TControl {
 public:
  explicit TLabel(QWidget* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetWordWrap(bool on);

 private:
  QLabel* label() const;
};

}  // namespace vcl
