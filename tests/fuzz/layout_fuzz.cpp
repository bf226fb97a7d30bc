// Fuzzes the layout text's parser on byte buffers.
//
// A refusal must name a line of the text. A tree must come back the same when written out
// again in a plain form of its own (every number in hex, every string quoted with the bytes
// that cannot stand between quotes as #codes) and read a second time; the lines may differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcl/LayoutText.h"

namespace {

using vcl::layout::Node;
using vcl::layout::Value;

constexpr char kResource[] = "FUZZ";

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Hex(std::int64_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  do {
    digits.insert(digits.begin(), kDigits[u % 16]);
    u /= 16;
  } while (u != 0);
  return (n < 0 ? "-$" : "$") + digits;
}

// Only a line feed cannot stand between quotes; it goes as #10, a piece of its own.
std::string Quoted(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\n') {
      out += "'#10'";
    } else {
      if (c == '\'') out += '\'';
      out += c;
    }
  }
  return out + "'";
}

std::string Written(const Value& v) {
  switch (v.kind) {
    case Value::Int: return Hex(v.number);
    case Value::String: return Quoted(v.text);
    case Value::Ident: return v.text;
    case Value::Set: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? ", " : "") + v.items[i];
      return out + "]";
    }
    case Value::List: {
      std::string out = "(";
      for (const std::string& item : v.items) out += "\n" + Quoted(item);
      return out + ")";
    }
  }
  std::abort();
}

std::string Written(const Node& node) {
  std::string out = "object " + node.name + ": " + node.cls + "\n";
  for (const auto& p : node.properties) out += p.name + " = " + Written(p.value) + "\n";
  for (const Node& child : node.children) out += Written(child);
  return out + "end\n";
}

void ClearLines(Node& node) {
  node.line = 0;
  for (auto& p : node.properties) p.line = 0;
  for (Node& child : node.children) ClearLines(child);
}

// Each line is one of the text's, none before its component's; the properties and the
// components within one run down the text.
void CheckLines(const Node& node, int lines) {
  Check(node.line >= 1 && node.line <= lines);
  int last = node.line;
  for (const auto& p : node.properties) {
    Check(p.line >= last && p.line <= lines);
    last = p.line;
  }
  last = node.line;
  for (const Node& child : node.children) {
    Check(child.line >= last);
    last = child.line;
    CheckLines(child, lines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (const char c : text) lines += c == '\n';

  Node tree;
  try {
    tree = vcl::layout::Parse(text, kResource);
  } catch (const vcl::EFormError& e) {
    const std::string message = e.Message();
    const std::string prefix = std::string(kResource) + " line ";
    Check(message.rfind(prefix, 0) == 0);
    const std::size_t colon = message.find(": ", prefix.size());
    Check(colon != std::string::npos && colon > prefix.size() && colon + 2 < message.size());
    const int line = std::atoi(message.c_str() + prefix.size());
    Check(line >= 1 && line <= lines);
    return 0;
  }
  CheckLines(tree, lines);

  Node again;
  try {
    again = vcl::layout::Parse(Written(tree), kResource);
  } catch (const vcl::EFormError&) {
    std::abort();
  }
  ClearLines(tree);
  ClearLines(again);
  Check(again == tree);
  return 0;
}
