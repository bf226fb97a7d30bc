// What the memo does the same on every platform: the text rectangle the program sets.
#include "vcl/Memo.h"
#include "winapi/Messages.h"

namespace vcl {

namespace {
// Until a rectangle is set, text keeps this far off the side edges.
constexpr int kDefaultSideGap = 2;
}  // namespace

TRect TMemo::TextRect() const {
  if (text_rect_) return *text_rect_;
  TRect rect = ClientRect();
  rect.Left = kDefaultSideGap;
  rect.Right -= kDefaultSideGap;
  return rect;
}

std::intptr_t TMemo::Perform(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
  if (msg == winapi::EM_SETRECT && wparam == 0) {
    if (lparam != 0)
      text_rect_ = *reinterpret_cast<const TRect*>(lparam);
    else
      text_rect_.reset();
    UpdateMargins();
  }
  return 0;
}

}  // namespace vcl
