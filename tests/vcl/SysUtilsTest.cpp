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

// Only a to z and A to Z change: the neighbours of the letters and 8-bit bytes stay.
TEST(CaseFolds, TouchOnlyAsciiLetters) {
  const std::string mixed = "@AZ[`az{\xE9\xC9 Click1.WAV";
  EXPECT_EQ(vcl::UpperCase(mixed), "@AZ[`AZ{\xE9\xC9 CLICK1.WAV");
  EXPECT_EQ(vcl::LowerCase(mixed), "@az[`az{\xE9\xC9 click1.wav");
}

// Layout words and values are compared this way.
TEST(SameText, EqualButForTheCaseOfAToZ) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"object", "OBJECT", true}, {"True", "tRUE", true}, {"", "", true},
      {"end", "ends", false},     {"[", "{", false},      // '[' and '{' lie 32 apart, as A and a do
      {"\xE9", "\xC9", false},    // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
