#pragma once
#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// A push button. A mouse press moves the focus onto it before the click is reported, so the
// control that had the focus has been left by then.
class TButton : public TControl {
 public:
  explicit TButton(TForm* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // Presses the button as a mouse click would, the focus move included.
  void Click();

  TNotifyEvent OnClick;
};

// Plain text drawn on its parent: no focus, no input. Auto-size on (the default) makes the
// label as large as its text; with word wrap on it keeps its width and takes the height.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool WordWrap() const;
  void SetWordWrap(bool on);
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);
  // Transparent (the default): the parent shows through. Otherwise Color fills the label.
  void SetTransparent(bool on);
  void SetColor(TColor colour);
  // The control the caption belongs to: a screen reader names that control by the caption.
  void SetFocusControl(TControl* control);
  // Fits the size to the text now, when auto-size is on.
  virtual void AdjustSize();

 protected:
  TLabel(TControlPeer* peer, bool auto_size);

 private:
  bool auto_size_ = true;
  bool transparent_ = true;
  TColor colour_ = clBtnFace;
  void UpdateBackground();
};

// A line of text that reports clicks, such as a link: a label with a click event. Auto-size
// on (the default) makes its height follow its font (the text height and 2 pixels above and
// below); its width stays as laid out. It never takes the focus.
class TStaticText : public TLabel {
 public:
  explicit TStaticText(TForm* parent);
  // Fits the height to the font now, when auto-size is on.
  void AdjustSize() override;
  // On, Tab stops at it; a click never gives it the focus.
  void SetTabStop(bool on) override;

  // A left click: pressed and released over the text.
  TNotifyEvent OnClick;

 private:
  class Text;
};

}  // namespace vcl
