#include "textutil/ReflowText.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/VisibleText.h"

namespace {

using textutil::ReflowText;

// Readable notation: ¶ is a line break (CR LF), ␣ a blank, <CR> and <LF> single bytes.
std::string Decode(std::string_view notation) {
  struct Token {
    std::string_view from;
    std::string_view to;
  };
  static constexpr Token kTokens[] = {
      {"¶", "\r\n"}, {"␣", " "}, {"<CR>", "\r"}, {"<LF>", "\n"}};
  std::string out;
  while (!notation.empty()) {
    bool matched = false;
    for (const Token& t : kTokens) {
      if (notation.starts_with(t.from)) {
        out.append(t.to);
        notation.remove_prefix(t.from.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      out.push_back(notation.front());
      notation.remove_prefix(1);
    }
  }
  return out;
}

using testsupport::Visible;

struct Case {
  const char* name;
  const char* before;
  const char* after;
};

const Case kCases[] = {
    {"SingleBreakBecomesBlank", "x¶y", "x␣y"},
    {"ParagraphBreakKept", "x¶¶y", "x¶¶y"},
    {"BlankBeforeBreakGivesTwo", "x␣¶y", "x␣␣y"},
    {"BlankAfterBreakGivesTwo", "x¶␣y", "x␣␣y"},
    {"ThreeBreaks", "x¶¶¶y", "x¶¶␣y"},
    {"FourBreaksKept", "x¶¶¶¶y", "x¶¶¶¶y"},
    {"FiveBreaks", "x¶¶¶¶¶y", "x¶¶¶¶␣y"},
    {"NoBreak", "x", "x"},
    {"Empty", "", ""},
    {"BreakAtEnd", "x¶", "x␣"},
    {"BreakAtStart", "¶x", "␣x"},
    {"ParagraphBreakAtEnd", "x¶¶", "x¶¶"},
    {"BareCarriageReturnPair", "x<CR><CR>y", "x¶¶y"},
    {"LoneCarriageReturn", "x<CR>y", "x<CR>y"},
    {"LoneLineFeed", "x<LF>y", "x<LF>y"},
    {"BreakThenLoneCarriageReturn", "x¶<CR>y", "x␣<CR>y"},
    {"ThreeBareCarriageReturns", "x<CR><CR><CR>y", "x¶¶<CR>y"},
    {"LineFeedFirst", "x<LF><CR><LF>y", "x<LF>␣y"},
    {"CarriageReturnBeforeBreak", "x<CR>¶y", "x<CR>␣y"},
    {"BreakBeforeCarriageReturnPair", "x¶<CR><CR>y", "x␣¶¶y"},
    {"CarriageReturnBeforeParagraphBreak", "x<CR>¶¶y", "x¶¶<CR>y"},
    {"TypedParagraphs",
     "Sounds a click¶at a steady tempo.¶¶Right-click a sound¶to replace it.",
     "Sounds a click at a steady tempo.¶¶Right-click a sound to replace it."},
};

class ReflowTextCases : public testing::TestWithParam<Case> {};

TEST_P(ReflowTextCases, GivesExpectedText) {
  const Case& c = GetParam();
  const std::string before = Decode(c.before);
  const std::string expected = Decode(c.after);
  const std::string once = ReflowText(before);
  EXPECT_EQ(Visible(once), Visible(expected)) << "input " << Visible(before);
  EXPECT_EQ(Visible(ReflowText(once)), Visible(once)) << "second pass changed it";
}

INSTANTIATE_TEST_SUITE_P(Table, ReflowTextCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// An even run of breaks is a run of paragraph breaks; an odd one loses its last break to a blank.
TEST(ReflowText, RunOfBreaksBetweenWords) {
  for (int n = 0; n <= 11; ++n) {
    SCOPED_TRACE("run of " + std::to_string(n));
    std::string run;
    for (int i = 0; i < n; ++i) run += "\r\n";
    std::string expected = run;
    if (n % 2 == 1) {
      expected.resize(expected.size() - 2);
      expected += ' ';
    }
    EXPECT_EQ(Visible(ReflowText("ab" + run + "cd")), Visible("ab" + expected + "cd"));
  }
}

// The routine only ever touches CR and LF; NUL and code-page bytes above 127 pass through.
TEST(ReflowText, OtherBytesPassThrough) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    if (c != '\r' && c != '\n') all.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(ReflowText(all), all);
  EXPECT_EQ(ReflowText(std::string("\0\r\n\xE9", 4)), std::string("\0 \xE9", 3));
}

// Texts made of the bytes that matter, weighted towards CR and LF so that runs and mixtures
// of breaks, bare CRs and bare LFs come up often.
std::vector<std::string> RandomTexts(unsigned seed, int count, std::size_t max_len) {
  static const char kAlphabet[] = "\r\r\r\r\n\n\n  ab\xE9";
  constexpr std::size_t kSize = sizeof kAlphabet - 1;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, kSize);  // kSize stands for a whole CR LF
  std::vector<std::string> texts;
  texts.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) {
      const std::size_t k = pick(rng);
      if (k == kSize) s += "\r\n";
      else s.push_back(kAlphabet[k]);
    }
    texts.push_back(std::move(s));
  }
  return texts;
}

TEST(ReflowText, IdempotentOnRandomTexts) {
  for (const std::string& text : RandomTexts(20240611u, 20000, 40)) {
    const std::string once = ReflowText(text);
    ASSERT_EQ(Visible(ReflowText(once)), Visible(once)) << "input " << Visible(text);
  }
}

// Slow model: the same three replacements by the regex library, which also replaces
// non-overlapping matches left to right.
std::string ModelReflow(const std::string& text) {
  const std::regex para("\r\n\r\n");
  const std::regex line("\r\n");
  const std::regex mark("\r\r");
  std::string s = std::regex_replace(text, para, "\r\r");
  s = std::regex_replace(s, line, " ");
  return std::regex_replace(s, mark, "\r\n\r\n");
}

TEST(ReflowText, MatchesModelOnRandomTexts) {
  for (const std::string& text : RandomTexts(7u, 5000, 60)) {
    ASSERT_EQ(Visible(ReflowText(text)), Visible(ModelReflow(text))) << "input " << Visible(text);
  }
}

}  // namespace
