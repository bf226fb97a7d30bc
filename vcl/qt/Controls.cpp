/*
 * Forwards the operations common to controls to the Qt widget held in the peer. A derived control
 * such as TBevel builds that widget and passes it in through the constructor, so it exists before
 * the calls here use it. Position, size and focus are read back from the widget, with no second
 * copy to keep in step.
 */
#include "vcl/Controls.h"

#include <QWidget>

#include "vcl/Forms.h"
#include "vcl/qt/Peer.h"
#include "vcl/qt/QtText.h"

namespace vcl {

TControl::TControl(TControlPeer* peer) : peer_(peer) {}

// The widget belongs to its Qt parent, which deletes it with the window.
TControl::~TControl() = default;

QWidget* WidgetOf(const TControl& control) { return control.Peer().widget; }

int TControl::Left() const { return peer_->widget->x(); }
int TControl::Top() const { return peer_->widget->y(); }
int TControl::Width() const { return peer_->widget->width(); }
int TControl::Height() const { return peer_->widget->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  peer_->widget->setGeometry(left, top, width, height);
}

bool TControl::Focused() const { return peer_->widget->hasFocus(); }
void TControl::SetFocus() { peer_->widget->setFocus(Qt::OtherFocusReason); }

void TControl::SetFont(const TFontData& font) { ApplyFont(peer_->widget, font); }

void TControl::SetCursor(TCursor cursor) {
  // Stays the arrow for a value that matches none of the cases.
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
  peer_->widget->setCursor(shape);
}

// Off takes the control out of the Tab order only; a click still focuses it.
void TControl::SetTabStop(bool on) { peer_->widget->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

void TControl::SetAccessibleName(const std::string& name) { peer_->widget->setAccessibleName(ToQt(name)); }

// An unset handler returns before Application is touched; a set one runs through Dispatch with
// this control as the sender.
void TControl::Fire(const TNotifyEvent& handler) {
  if (handler) Application->Dispatch([&] { handler(this); });
}

}  // namespace vcl
