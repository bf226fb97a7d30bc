#pragma once
// Turns text typed as short CR LF lines, with an empty line between paragraphs, into one
// line per paragraph, so that a word-wrapping control can wrap it to its own width.
#include <string>

namespace textutil {

// CR LF CR LF becomes CR CR, then every remaining CR LF a blank, then every CR CR becomes
// CR LF CR LF again. Each step is one scan from the start with non-overlapping matches.
// Running it on its own output changes nothing.
std::string ReflowText(const std::string& text);

}  // namespace textutil
