#include "vcl/Controls.h"

#include <QWidget>

#include "vcl/Forms.h"
#include "vcl/QtText.h"

namespace vcl {

TControl::TControl(QWidget* widget) : widget_(widget) {}

// The widget belongs to its Qt parent, which deletes it with the window.
TControl::~TControl() = default;

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}

bool TControl::Focused() const { return widget_->hasFocus(); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

void TControl::SetFont(const TFontData& font) { ApplyFont(widget_, font); }

void TControl::SetCursor(TCursor cursor) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (cursor) {
    case TCursor::crDefault:
    case TCursor::crArrow: shape = Qt::ArrowCursor; break;
    case TCursor::crHandPoint: shape = Qt::PointingHandCursor; break;
    case TCursor::crIBeam: shape = Qt::IBeamCursor; break;
    case TCursor::crCross: shape = Qt::CrossCursor; break;
    case TCursor::crHourGlass: shape = Qt::WaitCursor; break;
    case TCursor::crSizeAll: shape = Qt::SizeAllCursor; break;
    case TCursor::crNo: shape = Qt::ForbiddenCursor; break;
  }
  widget_->setCursor(shape);
}

void TControl::SetTabStop(bool on) { widget_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

void TControl::SetAccessibleName(const std::string& name) { widget_->setAccessibleName(ToQt(name)); }

void TControl::Fire(const TNotifyEvent& handler) {
  if (handler) Application->Dispatch([&] { handler(this); });
}

}  // namespace vcl
