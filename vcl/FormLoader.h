#pragma once
// Builds a form from its layout: text that names every component with its class and
// properties, read when the form is created.
//
//   object Form1: TForm1              the form itself; its class, upper-cased, names the layout
//     Caption = 'Metronome'           strings in single quotes, '' for a quote, #183 for a code
//     ClientWidth = 847               integers; -18, $FF
//     Font.Style = [fsBold]           sets, identifiers (clBtnFace, True, alBottom)
//     OnCreate = FormCreate           events name a handler the form registered
//     object Memo1: TMemo             components, in creation (and stacking) order
//       Lines.Strings = (             string lists, one string per line
//         'first'
//         'second')
//     end
//   end
//
// '+' joins strings across lines; // starts a comment that runs to the end of the line.
//
// Scaling: the layout states the density it was made at (PixelsPerInch) and its window
// font's text height there (TextHeight). On a screen of another density the window font's
// height is first scaled by screen / PixelsPerInch; then every position and size, and the
// fonts controls set for themselves, by new text height / TextHeight, where the new text
// height is that of the scaled window font as the toolkit measures it (QFontMetrics::height:
// ascent plus descent, internal leading included). Each edge is scaled, not each width, so
// controls that touch at design still touch.
#include <string>
#include <string_view>

#include "vcl/SysUtils.h"

namespace vcl {

class TForm;

// A layout that does not load. The message names the layout, the line, and the culprit: the
// class, property, value, handler or component that is wrong.
class EFormError : public Exception {
 public:
  using Exception::Exception;
};

// Creates the form's components from text and binds their events; resource names the layout
// in messages and must be the form's class name upper-cased. The form must be empty. A failure
// raises EFormError; the form is then incomplete and must not be shown.
void LoadForm(TForm& form, std::string_view text, const std::string& resource, int screen_pixels_per_inch);

}  // namespace vcl
