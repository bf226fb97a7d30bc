#pragma once
// The text of a form's layout, read into a plain tree; what the names mean is the builder's
// business (FormLoader.h), so this part needs no toolkit.
//
//   object Form1: TForm1              the form itself, then its components
//     Caption = 'Metronome'           strings in single quotes, '' for a quote, #183 for a code
//     ClientWidth = 847               integers; -18, $FF
//     Font.Style = [fsBold]           sets of identifiers; identifiers (clBtnFace, True, alBottom)
//     OnCreate = FormCreate
//     object Memo1: TMemo             components, in the order they are written
//       Lines.Strings = (             string lists, one string per line
//         'first'
//         'second')
//     end
//   end
//
// '+' joins strings across lines; // starts a comment that runs to the end of the line. The
// words object and end are read in any letter case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/SysUtils.h"

namespace vcl {

// A layout that does not load. The message names the layout, the line, and the culprit: the
// class, property, value, handler or component that is wrong, or what the text has instead of
// what it should.
class EFormError : public Exception {
 public:
  using Exception::Exception;
};

namespace layout {

struct Value {
  enum Kind { Int, String, Ident, Set, List } kind = Int;
  std::int64_t number = 0;
  std::string text;                // String (decoded: UTF-8 for #codes), Ident
  std::vector<std::string> items;  // Set (identifiers), List (strings)
  friend bool operator==(const Value&, const Value&) = default;
};

struct Property {
  std::string name;  // may hold dots: Font.Height
  Value value;
  int line = 0;
  friend bool operator==(const Property&, const Property&) = default;
};

struct Node {
  std::string name;
  std::string cls;
  int line = 0;
  std::vector<Property> properties;  // in the order written
  std::vector<Node> children;
  friend bool operator==(const Node&, const Node&) = default;
};

// Components nest no deeper than this below the form; the layouts the builder takes need two.
inline constexpr int kMaxDepth = 32;

// The tree of the text, its root the form. Raises EFormError("<resource> line <n>: ...") for
// text that is not a layout.
Node Parse(std::string_view text, const std::string& resource);

}  // namespace layout
}  // namespace vcl
