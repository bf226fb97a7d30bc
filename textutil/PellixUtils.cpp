/*
 * Rewrites a control's text with its paragraphs rejoined; the margin routine sets the text
 * rectangle first, then reflows.
 */
#include "textutil/PellixUtils.h"

#include "textutil/ReflowText.h"
#include "vcl/Types.h"
#include "winapi/Messages.h"

namespace textutil {

void ReflowMemo(vcl::TCustomEdit& Control) {
  Control.SetText(ReflowText(Control.Text()));
  // The pointer cast yields null for other edits, which skip this.
  if (auto* memo = dynamic_cast<vcl::TMemo*>(&Control)) memo->SetWordWrap(true);
}

void ApplyMemoMargins(vcl::TMemo& Control, std::int32_t Left, std::int32_t Top,
                      std::int32_t Right, std::int32_t Bottom) {
  vcl::TRect rect = Control.ClientRect();
  if (Left >= 0) rect.Left = Left;
  if (Top >= 0) rect.Top = Top;
  // An inset, not a coordinate: right edge 300 with Right 8 gives 292.
  if (Right >= 0) rect.Right -= Right;
  if (Bottom >= 0) rect.Bottom -= Bottom;
  Control.Perform(winapi::EM_SETRECT, 0, reinterpret_cast<std::intptr_t>(&rect));
  ReflowMemo(Control);
}

}  // namespace textutil
