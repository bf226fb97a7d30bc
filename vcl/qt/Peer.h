#pragma once
// The Qt side of the face: a control is one widget, a form a top-level window whose scroll area's
// content (the surface) holds the controls. For this backend's code and for tests that look at
// the widgets; the program sees only the face.
#include <QColor>
#include <QFont>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

class QButtonGroup;
class QPalette;
class QScrollArea;
class QWidget;

namespace vcl {

struct TControlPeer {
  // Owned by its Qt parent, which deletes it with the window.
  QWidget* widget;
  // A radio group's buttons; null for other controls.
  QButtonGroup* buttons = nullptr;
};

struct TFormPeer {
  explicit TFormPeer(TForm* form);
  // The close box and Close() come here.
  static void CloseRequested(TForm* form) { form->RunCloseSequence(); }

  QWidget* window;
  QScrollArea* scroll;
  QWidget* surface;
};

QWidget* WidgetOf(const TControl& control);
// The form's top-level window.
QWidget* WidgetOf(const TForm& form);
QWidget* SurfaceOf(const TForm& form);
QScrollArea* ScrollAreaOf(const TForm& form);

QColor ToQColor(TColor colour, const QPalette& palette);
QFont ToQFont(const TFontData& font);
// Gives the widget the font and, unless it is the default clWindowText, the font's colour in
// every role a widget draws its text in.
void ApplyFont(QWidget* widget, const TFontData& font);
// The background of a widget's text area (an edit's, a spin box's).
void ApplyTextBackground(QWidget* widget, TColor colour);

}  // namespace vcl
