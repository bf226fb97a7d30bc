#pragma once
// The maker's shared routines for memo controls. No state: they act on the control passed in.
#include <cstdint>

#include "vcl/Memo.h"

namespace textutil {

// Joins the short lines of each paragraph into one line (see ReflowText) and writes the text
// back; a plain memo, TMemo or derived, also gets its word wrap switched on.
void ReflowMemo(vcl::TCustomEdit& Control);

// Lays the memo's text out that many pixels in from each edge of its client area, then
// reflows it. A negative margin means none on that side. The rectangle is built from the
// client area every time, so repeated calls do not add up.
void ApplyMemoMargins(vcl::TMemo& Control, std::int32_t Left, std::int32_t Top,
                      std::int32_t Right, std::int32_t Bottom);

}  // namespace textutil
