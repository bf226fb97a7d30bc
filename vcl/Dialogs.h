#pragma once
#include <string>

namespace vcl {

// A modal notice with one OK button, captioned with the application title.
void ShowMessage(const std::string& text);

}  // namespace vcl
