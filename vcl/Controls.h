#pragma once
// A control is one platform control (a widget, a child window) owned by its parent's; the wrapper
// is owned by its form. The platform's side is the backend's TControlPeer.
#include <memory>
#include <string>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace vcl {

class TForm;

// Defined by each backend (vcl/qt/Peer.h): what the platform knows the control by.
struct TControlPeer;

// The mouse pointer over a control.
enum class TCursor { crDefault, crArrow, crHandPoint, crIBeam, crCross, crHourGlass, crSizeAll, crNo };

class TControl : public TComponent {
 public:
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  // The backend's side; only a backend can look inside.
  TControlPeer& Peer() const { return *peer_; }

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
  // Owns the peer the backend made for the derived control from then on.
  explicit TControl(TControlPeer* peer);
  // Every event of every control reaches the program through here.
  void Fire(const TNotifyEvent& handler);

 private:
  std::unique_ptr<TControlPeer> peer_;
};

}  // namespace vcl
