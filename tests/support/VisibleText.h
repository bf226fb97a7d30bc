#pragma once
// Shows line ends, blanks and other control bytes in failure messages, where they matter most.
#include <string>

namespace testsupport {

inline std::string Visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "<CR>";
    else if (c == '\n') out += "<LF>";
    else if (c == ' ') out += "␣";
    else if (c < 32 || c >= 127) out += "<" + std::to_string(c) + ">";
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace testsupport
