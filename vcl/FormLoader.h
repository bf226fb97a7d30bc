#pragma once
// Builds a form from its layout (see LayoutText.h). The form's class, upper-cased, names the
// layout; components are created in the order written, which is also their stacking order;
// events name a handler the form registered.
//
// Scaling: the layout states the density it was made at (PixelsPerInch) and its window
// font's text height there (TextHeight). On a screen of another density the window font's
// height is first scaled by screen / PixelsPerInch; then every position and size, and the
// fonts controls set for themselves, by new text height / TextHeight, where the new text
// height is that of the scaled window font as the platform measures it (TextHeightOf:
// ascent plus descent, internal leading included). Each edge is scaled, not each width, so
// controls that touch at design still touch.
#include <string>
#include <string_view>

#include "vcl/LayoutText.h"

namespace vcl {

class TForm;

// Creates the form's components from text and binds their events; resource names the layout
// in messages and must be the form's class name upper-cased. The form must be empty. A failure
// raises EFormError; the form is then incomplete and must not be shown.
void LoadForm(TForm& form, std::string_view text, const std::string& resource, int screen_pixels_per_inch);

// Builds the form from the layout the program file stores under that name (see Resources.h),
// scaled to the density of the form's screen. Raises EFormError as LoadForm does, and when the
// program file holds no such layout.
void LoadFormResource(TForm& form, const std::string& resource);

}  // namespace vcl
