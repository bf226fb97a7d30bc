#include "textutil/ReflowText.h"

#include "vcl/SysUtils.h"

namespace textutil {

std::string ReflowText(const std::string& text) {
  // CR CR marks a paragraph break while the single line breaks are turned into blanks.
  std::string work = vcl::StringReplaceAll(text, "\r\n\r\n", "\r\r");
  work = vcl::StringReplaceAll(work, "\r\n", " ");
  return vcl::StringReplaceAll(work, "\r\r", "\r\n\r\n");
}

}  // namespace textutil
