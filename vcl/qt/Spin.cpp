#include "vcl/Spin.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QAbstractSpinBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWheelEvent>

#include "vcl/qt/Accessibility.h"
#include "vcl/qt/Peer.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// The layout's tempo box is narrow, and the toolkit's own arrow column and frame leave too
// little of it for three digits; a slimmer arrow column, as the number boxes of classic
// desktops have, keeps "240" whole.
class NarrowSpinStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    if (control != CC_SpinBox) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = option->rect;
    const int frame = 2;
    const int arrows = std::max(9, (r.height() * 9 + 10) / 20);
    const int column = r.right() - frame - arrows + 1;
    switch (sub) {
      case SC_SpinBoxFrame:
        return r;
      case SC_SpinBoxEditField:
        return QRect(r.left() + frame, r.top() + frame, column - r.left() - frame, r.height() - 2 * frame);
      case SC_SpinBoxUp:
        return QRect(column, r.top() + frame, arrows, r.height() / 2 - frame);
      case SC_SpinBoxDown:
        return QRect(column, r.top() + r.height() / 2, arrows, r.height() - r.height() / 2 - frame);
      default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
  }
};

}  // namespace

// QSpinBox rejects keystrokes and reverts on leaving; this box accepts any text and does its
// own stepping and clamping.
class TSpinEdit::Box : public QAbstractSpinBox {
 public:
  Box(TSpinEdit* owner, QWidget* parent) : QAbstractSpinBox(parent), owner_(owner) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(false);
    auto* narrow = new NarrowSpinStyle;
    narrow->setParent(this);
    setStyle(narrow);
    lineEdit()->setTextMargins(0, 0, 0, 0);
    lineEdit()->installEventFilter(this);
    QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
      // Told before the handlers run, so a reader hears the step even when one of them is slow.
      const std::int32_t value = owner_->Value();
      if (value != reported_) {
        reported_ = value;
        access::NumberChanged(this, value);
      }
      owner_->Fire(owner_->OnChange);
    });
  }

  QLineEdit* Edit() const { return lineEdit(); }

  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
  void fixup(QString&) const override {}
  void stepBy(int steps) override { owner_->Step(steps); }
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

 protected:
  // The box steps by 1 only: the toolkit's steps of 10 (PageUp, PageDown) do nothing.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
      event->accept();
      return;
    }
    QAbstractSpinBox::keyPressEvent(event);
  }

  // One step per notch of the wheel, whatever key is held: the toolkit takes ten with Ctrl.
  void wheelEvent(QWheelEvent* event) override {
    wheel_remainder_ += event->angleDelta().y();
    const int steps = wheel_remainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheel_remainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) stepBy(steps);
    event->accept();
  }

  void focusOutEvent(QFocusEvent* event) override {
    QAbstractSpinBox::focusOutEvent(event);
    // Switching to another program or opening a menu does not leave the box.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
      owner_->FocusLeft();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      owner_->Fire(owner_->OnClick);
    }
    return QAbstractSpinBox::eventFilter(watched, event);
  }

 private:
  TSpinEdit* owner_;
  int wheel_remainder_ = 0;
  // The value the screen reader was last told of.
  std::int32_t reported_ = 0;
};

TSpinEdit::TSpinEdit(TForm* parent) : TControl(new TControlPeer{new Box(this, SurfaceOf(*parent))}) {
  access::MarkNumberBox(box(), {
      [this] { return double(Value()); },
      [this] { return double(MinValue); },
      [this] { return double(MaxValue); },
      [this] { return double(Increment); },
      // A value set by a screen reader goes in as a typed one would, so OnChange runs; it is
      // kept within the range, as the arrows keep it.
      [this](double v) { SetValue(static_cast<std::int32_t>(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)))); },
  });
}

TSpinEdit::Box* TSpinEdit::box() const { return static_cast<Box*>(WidgetOf(*this)); }

std::string TSpinEdit::Text() const { return box()->Edit()->text().toStdString(); }

void TSpinEdit::SetText(const std::string& text) {
  box()->Edit()->setText(QString::fromStdString(text));
}

void TSpinEdit::SetColor(TColor colour) { ApplyTextBackground(box(), colour); }

}  // namespace vcl
