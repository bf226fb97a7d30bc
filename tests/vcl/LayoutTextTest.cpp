// The layout text read into its tree, without any toolkit: what each kind of value becomes, and
// how text that is no layout is refused with its line and what is wrong there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/LayoutText.h"

namespace {

using vcl::layout::Node;
using vcl::layout::Property;
using vcl::layout::Value;

// Fixes the resource name, which the refusal tests expect at the front of the message.
Node Parse(const std::string& text) { return vcl::layout::Parse(text, "TLOADERFORM"); }

// The message of the refusal, or "" when the text is read.
std::string Refusal(const std::string& text) {
  // Only EFormError counts as a refusal. Another exception passes through and fails the test
  // instead of being taken for a message.
  try {
    Parse(text);
  } catch (const vcl::EFormError& e) {
    return e.Message();
  }
  return "";
}

// The tree as text, for failure messages.
std::string Shown(const Node& node, const std::string& indent = "") {
  std::string out = indent + node.name + ": " + node.cls + " @" + std::to_string(node.line) + "\n";
  for (const Property& p : node.properties) {
    // The kind is printed as its number beside the number and text fields, so two values that look
    // alike but differ in kind can be told apart.
    out += indent + "  " + p.name + " @" + std::to_string(p.line) + " kind " + std::to_string(p.value.kind) + " = " +
           std::to_string(p.value.number) + " '" + p.value.text + "'";
    for (const std::string& item : p.value.items) out += " [" + item + "]";
    out += "\n";
  }
  // Children follow the properties, two spaces further in, so the nesting can be read from the
  // indent.
  for (const Node& child : node.children) out += Shown(child, indent + "  ");
  return out;
}

// These five helpers fill the fields a kind doesn't use with 0 or nothing. The comparison takes in
// the whole value, so a parser that left something behind in an unused field would fail.
Value Int(std::int64_t n) { return {Value::Int, n, "", {}}; }
Value Str(std::string s) { return {Value::String, 0, std::move(s), {}}; }
Value Ident(std::string s) { return {Value::Ident, 0, std::move(s), {}}; }
Value Set(std::vector<std::string> items) { return {Value::Set, 0, "", std::move(items)}; }
Value List(std::vector<std::string> items) { return {Value::List, 0, "", std::move(items)}; }

TEST(LayoutText, ReadsComponentsPropertiesAndEveryKindOfValueWithTheirLines) {
  const Node tree = Parse(R"(// a comment before the form
OBJECT Form: TLoaderForm
  Caption = 'It''s ' + // a comment between the pieces
    'a test'
  ClientWidth = 847
  Font.Height = -18
  Font.Color = $FF
  Font.Style = [fsBold, fsItalic]
  Empty = []
  OnCreate = FormCreate
  object Memo1: TMemo
    Lines.Strings = (
      'first'
      ''
      'dot '#183' dot')
  End
  object Menu1: TPopupMenu
    object Item1: TMenuItem
      Caption = 'Open'
    end
  end
end
)");
  // #183 is a character code, not a byte: U+00B7 becomes the two UTF-8 bytes C2 B7. The empty
  // piece must survive as an item of its own.
  Node memo{"Memo1", "TMemo", 11, {{"Lines.Strings", List({"first", "", "dot \xC2\xB7 dot"}), 12}}, {}};
  Node item{"Item1", "TMenuItem", 18, {{"Caption", Str("Open"), 19}}, {}};
  // The tree is built from the inside out, because a node holds its children by value and they
  // must be complete before they are copied in.
  Node menu{"Menu1", "TPopupMenu", 17, {}, {item}};
  const Node expected{"Form",
                      "TLoaderForm",
                      2,
                      {{"Caption", Str("It's a test"), 3},
                       {"ClientWidth", Int(847), 5},
                       {"Font.Height", Int(-18), 6},
                       {"Font.Color", Int(255), 7},
                       {"Font.Style", Set({"fsBold", "fsItalic"}), 8},
                       {"Empty", Set({}), 9},
                       {"OnCreate", Ident("FormCreate"), 10}},
                      {memo, menu}};
  // Both trees are printed through Shown, as a plain comparison couldn't display a Node readably.
  EXPECT_TRUE(tree == expected) << Shown(tree) << "expected\n" << Shown(expected);
}

TEST(LayoutText, StringsAndNumbersDecodeToTheirValues) {
  struct Case {
    const char* written;
    Value value;
  };
  // Character codes join up with the quoted pieces next to them: 'tw'#111 is "two". In a list only
  // + joins, so 'a' + 'b' 'c' gives two items, "ab" and "c". Slashes inside quotes don't start a
  // comment. A sign goes with hexadecimal too: -$10 is -16. Eleven F digits are 44 bits, hence the
  // bound 2^44 - 1.
  const Case cases[] = {
      {"''", Str("")},
      {"'tw'#111", Str("two")},
      {"'a' + #13#10 + 'b'", Str("a\r\nb")},
      {"'// kept' + '+'", Str("// kept+")},
      {"#8364", Str("\xE2\x82\xAC")},       // three bytes of UTF-8
      {"#128512", Str("\xF0\x9F\x98\x80")},  // four
      {"'caf\xE9'", Str("caf\xE9")},         // bytes between quotes stay as they are
      {"+5", Int(5)},
      {"-$10", Int(-16)},
      {"$fF", Int(255)},
      {"0012", Int(12)},
      {"$FFFFFFFFFFF", Int((std::int64_t{1} << 44) - 1)},  // the largest that is read
      {"True", Ident("True")},
      {"Font.Name", Ident("Font.Name")},
      {"('a' + 'b' 'c')", List({"ab", "c"})},
      {"()", List({})},
  };
  for (const auto& c : cases) {
    // Wraps the value in the smallest form that can hold it, with one property.
    const Node tree = Parse(std::string("object Form: TLoaderForm\n  P = ") + c.written + "\nend\n");
    // Fatal, because the next line reads the first property.
    ASSERT_EQ(tree.properties.size(), 1u) << c.written;
    EXPECT_TRUE(tree.properties[0].value == c.value) << c.written << "\n" << Shown(tree);
  }
}

// Each broken text differs from a good one in one place; the message names the line and what
// is wrong there.
TEST(LayoutText, TextThatIsNoLayoutIsRefusedWithItsLine) {
  const std::string good = R"(object Form: TLoaderForm
  Caption = 'x'
  Font.Style = [fsBold, fsItalic]
  object Memo1: TMemo
    Left = 12
    Lines.Strings = (
      'a' + 'b'
      'c')
  end
end
)";
  // If the good text were refused, the broken ones below would be refused for the wrong reason.
  ASSERT_EQ(Refusal(good), "");
  struct Case {
    // The first occurrence of this text is replaced by the next field; line and named are what the
    // message must then say.
    const char* from;
    const char* to;
    int line;
    const char* named;
  };
  const Case cases[] = {
      {"object Form", "objet Form", 1, "expected object, found objet"},
      {"Form: TLoaderForm", "Form TLoaderForm", 1, "expected :, found TLoaderForm"},
      {"Memo1: TMemo", "1: TMemo", 4, "expected a component name, found 1"},
      {"Memo1: TMemo", "Memo1: Std.TMemo", 4, "expected a class name, found Std.TMemo"},
      {"Caption = 'x'", "Caption 'x'", 2, "expected =, found a string"},
      {"Caption = 'x'", "Caption = 'x", 2, "unterminated string"},
      {"Caption = 'x'", "Caption = ]", 2, "expected a value for Form.Caption, found ]"},
      {"Caption = 'x'", "Caption = 'x' + Name", 2, "expected a string after +, found Name"},
      {"Caption = 'x'", "Caption = #0", 2, "bad character code #0"},
      {"Caption = 'x'", "Caption = #1114112", 2, "bad character code #1114112"},
      {"Caption = 'x'", "Caption = @CAPTION@", 2, "unexpected character '@'"},
      {"[fsBold, fsItalic]", "[fsBold fsItalic]", 3, "expected ,, found fsItalic"},
      {"[fsBold, fsItalic]", "[fsBold, 'fsItalic']", 3, "expected a set element of Form.Font.Style, found a string"},
      {"Left = 12", "Left = 12px", 5, "bad number"},
      {"Left = 12", "Left = $", 5, "expected a number"},
      {"Left = 12", "Left = $1000000000000", 5, "number too large"},
      {"      'c')", "      5)", 8, "expected a string in the list of Memo1.Lines.Strings, found 5"},
      {"  end\nend\n", "  end\n", 1, "Form has no end"},
      {"  end\nend\n", "  end\nend\nend\n", 11, "text after the last end"},
  };
  for (const auto& c : cases) {
    std::string broken = good;
    const auto at = broken.find(c.from);
    // Catches a row that no longer matches the good text, which would otherwise break nothing and
    // test nothing.
    ASSERT_NE(at, std::string::npos) << c.from;
    broken.replace(at, std::string(c.from).size(), c.to);
    const std::string message = Refusal(broken);
    const std::string where = "TLOADERFORM line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(message.rfind(where, 0), 0u) << message << "\n  is not at: " << where;
    EXPECT_NE(message.find(c.named), std::string::npos) << message << "\n  lacks: " << c.named;
  }
}

TEST(LayoutText, LinesCountTheSameWithCrLfLineEnds) {
  // CR LF must count as one line end; counted as two, the bad number would be reported further
  // down.
  EXPECT_EQ(Refusal("object Form: TLoaderForm\r\n  Caption = 'x'\r\n  Left = 1x\r\nend\r\n"),
            "TLOADERFORM line 3: bad number");
  EXPECT_EQ(Parse("object Form: TLoaderForm\r\n  Caption = 'x'\r\nend\r\n").properties.at(0).value, Str("x"));
}

// The reading recurses, so nesting has a limit, far beyond what any layout uses.
TEST(LayoutText, NestingDeeperThanTheLimitIsRefused) {
  // Builds depth + 1 components, one inside the other, numbered from 0. Component i stands on line
  // i + 1.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i <= depth; ++i) text += "object C" + std::to_string(i) + ": TPopupMenu\n";
    for (int i = 0; i <= depth; ++i) text += "end\n";
    return text;
  };
  EXPECT_EQ(Refusal(nested(vcl::layout::kMaxDepth)), "");
  // One level more than allowed: the first component too deep is number kMaxDepth + 1, which
  // stands on line kMaxDepth + 2.
  EXPECT_EQ(Refusal(nested(vcl::layout::kMaxDepth + 1)),
            "TLOADERFORM line " + std::to_string(vcl::layout::kMaxDepth + 2) + ": components nested too deeply");
}

}  // namespace
