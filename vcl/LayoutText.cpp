/*
 * Reads a layout's text into a tree of nodes by recursive descent, looking one token ahead. Next
 * cuts the following token out of the text into tok_; the constructor calls it once, so the
 * parsing methods start on their first unread token and leave tok_ just past what they took.
 * Object reads one component and calls itself for nested ones, while ReadValue takes what stands
 * after a property's "=". The first mistake throws EFormError with the resource and a line number,
 * so a partial tree never comes back.
 */
#include "vcl/LayoutText.h"

#include <utility>

namespace vcl::layout {
namespace {

struct Token {
  enum Kind { End, Ident, Int, String, Symbol } kind = End;
  std::string text;  // Ident, String (decoded), Symbol
  std::int64_t number = 0;
  int line = 1;
};

// The caller passes 1 to 0x10FFFF. Each trailing byte carries six bits: 0xE9 becomes 0xC0 | 3 and
// 0x80 | 0x29, the bytes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// ASCII only, whatever the locale: the same text reads the same everywhere.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IdentStart(char c) { return IsLetter(c) || c == '_'; }
// The dot keeps a dotted property name such as Font.Height in one token; Name turns such a token
// down where a plain name is needed.
bool IdentChar(char c) { return IdentStart(c) || IsDigit(c) || c == '.'; }

// The value of a digit in the base, or -1.
int DigitValue(char c, int base) {
  if (IsDigit(c)) return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  Parser(std::string_view text, std::string resource) : text_(text), resource_(std::move(resource)) { Next(); }

  Node Root() {
    Node root = Object(0);
    if (tok_.kind != Token::End) Fail(tok_.line, "text after the last end");
    return root;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw EFormError(resource_ + " line " + std::to_string(line) + ": " + message);
  }

  bool IsWord(const char* word) const { return tok_.kind == Token::Ident && SameText(tok_.text, word); }

  Node Object(int depth) {
    if (!IsWord("object")) Fail(tok_.line, "expected object, found " + Shown());
    Node node;
    node.line = tok_.line;
    // Deeper than any layout goes, and the reading recurses.
    if (depth > kMaxDepth) Fail(node.line, "components nested too deeply");
    Next();
    node.name = Name("a component name");
    Expect(":");
    node.cls = Name("a class name");
    for (;;) {
      // Reports the line the component opened on, since the end of the text would not show which
      // one was left open.
      if (tok_.kind == Token::End) Fail(node.line, node.name + " has no end");
      // Tested before properties, so neither end nor object can be a property name.
      if (IsWord("end")) {
        Next();
        return node;
      }
      if (IsWord("object")) {
        node.children.push_back(Object(depth + 1));
        continue;
      }
      if (tok_.kind != Token::Ident) Fail(tok_.line, "expected a property of " + node.name + ", found " + Shown());
      Property p;
      p.name = tok_.text;
      p.line = tok_.line;
      Next();
      Expect("=");
      p.value = ReadValue(node.name + "." + p.name);
      node.properties.push_back(std::move(p));
    }
  }

  Value ReadValue(const std::string& what) {
    Value v;
    if (tok_.kind == Token::Int) {
      v.kind = Value::Int;
      v.number = tok_.number;
      Next();
    } else if (tok_.kind == Token::String) {
      v.kind = Value::String;
      v.text = Strings();
    } else if (tok_.kind == Token::Ident) {
      v.kind = Value::Ident;
      v.text = tok_.text;
      Next();
    } else if (IsSymbol("[")) {
      v.kind = Value::Set;
      Next();
      // Commas are required between elements, so [] is an empty set but [a,] fails in Name. A
      // missing "]" fails there or in Expect once the text runs out, which ends the loop.
      while (!IsSymbol("]")) {
        if (!v.items.empty()) Expect(",");
        v.items.push_back(Name("a set element of " + what));
      }
      Next();
    } else if (IsSymbol("(")) {
      v.kind = Value::List;
      Next();
      // List entries have no separator, so only a "+" joins neighbours: ('a' 'b' + 'c') gives two
      // items, a and bc.
      while (!IsSymbol(")")) {
        if (tok_.kind != Token::String) Fail(tok_.line, "expected a string in the list of " + what + ", found " + Shown());
        v.items.push_back(Strings());
      }
      Next();
    } else {
      Fail(tok_.line, "expected a value for " + what + ", found " + Shown());
    }
    return v;
  }

  // One string, its pieces joined by '+'.
  std::string Strings() {
    std::string s = tok_.text;
    Next();
    while (IsSymbol("+")) {
      Next();
      if (tok_.kind != Token::String) Fail(tok_.line, "expected a string after +, found " + Shown());
      s += tok_.text;
      Next();
    }
    return s;
  }

  std::string Name(const std::string& what) {
    if (tok_.kind != Token::Ident || tok_.text.find('.') != std::string::npos)
      Fail(tok_.line, "expected " + what + ", found " + Shown());
    std::string name = tok_.text;
    Next();
    return name;
  }

  void Expect(const char* symbol) {
    if (!IsSymbol(symbol)) Fail(tok_.line, std::string("expected ") + symbol + ", found " + Shown());
    Next();
  }

  bool IsSymbol(const char* s) const { return tok_.kind == Token::Symbol && tok_.text == s; }

  // For error messages only. Numbers appear in decimal whatever their spelling, so $10 is shown as
  // 16.
  std::string Shown() const {
    switch (tok_.kind) {
      case Token::End: return "the end of the text";
      case Token::String: return "a string";
      case Token::Int: return std::to_string(tok_.number);
      default: return tok_.text;
    }
  }

  void Next() {
    SkipBlanks();
    // The fresh token is already End with empty text, so running out of input needs no more than a
    // return, and calling Next again gives End again. The string branch appends to the text and
    // relies on it starting empty.
    tok_ = Token{};
    tok_.line = line_;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (IdentStart(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && IdentChar(text_[pos_])) ++pos_;
      tok_.kind = Token::Ident;
      tok_.text = std::string(text_.substr(start, pos_ - start));
    } else if (IsDigit(c) || c == '$' ||
               ((c == '-' || c == '+') && pos_ + 1 < text_.size() && (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '$'))) {
      // A sign gets here only when a digit or "$" follows it directly; otherwise "+" becomes the
      // symbol that joins strings.
      Number();
    } else if (c == '\'' || c == '#') {
      tok_.kind = Token::String;
      // Quoted runs and # codes that touch form one token: 'It'#39's' reads as It's. A blank
      // between them ends the token.
      while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
        if (text_[pos_] == '\'') {
          Quoted();
        } else {
          ++pos_;
          const std::int64_t code = Digits(10, "a character code after #");
          if (code <= 0 || code > 0x10FFFF) Fail(line_, "bad character code #" + std::to_string(code));
          AppendUtf8(tok_.text, static_cast<std::uint32_t>(code));
        }
      }
    } else if (std::string_view("=:[](),+").find(c) != std::string_view::npos) {
      tok_.kind = Token::Symbol;
      tok_.text = std::string(1, c);
      ++pos_;
    } else {
      Fail(line_, std::string("unexpected character '") + c + "'");
    }
  }

  // Next has made sure that a digit or "$" follows any sign, so the reads here stay inside the
  // text. -$1F gives base 16, then 31, then -31.
  void Number() {
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
    int base = 10;
    if (text_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    const std::int64_t n = Digits(base, "a number");
    tok_.kind = Token::Int;
    tok_.number = negative ? -n : n;
  }

  // The size test comes before the multiplication, so n is at most 2^40 when it is multiplied by
  // 10 or 16 and can't overflow 64 bits. It also keeps the negation in Number within range.
  std::int64_t Digits(int base, const char* what) {
    std::int64_t n = 0;
    std::size_t count = 0;
    for (int d; pos_ < text_.size() && (d = DigitValue(text_[pos_], base)) >= 0; ++pos_, ++count) {
      // Larger than any property takes: the property says so with its name.
      if (n > (std::int64_t{1} << 40)) Fail(line_, "number too large");
      n = n * base + d;
    }
    if (count == 0) Fail(line_, std::string("expected ") + what);
    // A letter, underscore or dot touching the digits is an error, so 12px and 1.5 are refused
    // instead of splitting into two tokens.
    if (pos_ < text_.size() && IdentChar(text_[pos_])) Fail(line_, "bad number");
    return n;
  }

  void Quoted() {
    ++pos_;
    for (;;) {
      // A string can't run over a line end, so line_ stays right without counting here, and a
      // forgotten quote is reported on its own line.
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(line_, "unterminated string");
      if (text_[pos_] == '\'') {
        // Two quotes in a row stand for one quote inside the string: 'It''s' reads as It's. A
        // single one closes it.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          tok_.text += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        return;
      }
      tok_.text += text_[pos_++];
    }
  }

  // A // comment is skipped up to its line feed but not past it, so the next turn of the loop
  // counts the line. Line numbers in errors depend on that.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // A view, not a copy: the caller's buffer must outlive the parser. Parse keeps the parser within
  // one call.
  std::string_view text_;
  std::string resource_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

}  // namespace

Node Parse(std::string_view text, const std::string& resource) { return Parser(text, resource).Root(); }

}  // namespace vcl::layout
