// The layer's string routines that others build on.
#include <gtest/gtest.h>

#include <string>

#include "vcl/SysUtils.h"

namespace {

using namespace std::string_literals;

// The memo reflow is three of these, so each way a scan could go wrong is here once.
TEST(StringReplaceAll, OneScanFromTheStartWithoutOverlapsOrRescans) {
  struct Case {
    std::string s, from, to, result;
  };
  const Case cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"-ab-", "-", "", "ab"},    // at both ends, replaced by nothing
      {"aaaa", "aa", "b", "bb"},  // matches do not overlap
      {"aaa", "aa", "b", "ba"},   // the scan resumes behind the match
      {"ab", "a", "aa", "aab"},   // the text put in is not searched again
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},  // an empty pattern matches nowhere
      {"a\0b"s, "\0"s, "0", "a0b"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::StringReplaceAll(c.s, c.from, c.to), c.result) << c.s << " / " << c.from;
}

}  // namespace
