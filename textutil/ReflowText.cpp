#include "textutil/ReflowText.h"

#include <string_view>

namespace textutil {
namespace {

// Resumes behind each match in the old string, so the inserted text is never searched again.
std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

}  // namespace

std::string ReflowText(const std::string& text) {
  // CR CR marks a paragraph break while the single line breaks are turned into blanks.
  std::string work = ReplaceAll(text, "\r\n\r\n", "\r\r");
  work = ReplaceAll(work, "\r\n", " ");
  return ReplaceAll(work, "\r\r", "\r\n\r\n");
}

}  // namespace textutil
