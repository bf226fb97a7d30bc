// Fuzzes the settings file's parser and editor on byte buffers, without the disk.
//
// Input: a first line "section|key|value|section2|key2" (later fields optional), then the
// file content. The edit is checked against what a reader must see afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/IniFiles.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Folded(std::string_view s) {
  std::string out(Trim(s));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool HasBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// What a reader must get back for a value written as given.
std::string Expected(std::string_view v) {
  v = Trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v.substr(0, vcl::ini::kMaxValueLength));
}

// Names that can't come back as written: they would turn the line into something else.
bool WritableNames(std::string_view section, std::string_view ident) {
  if (HasBreak(section) || HasBreak(ident)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  if (ident.find('=') != std::string_view::npos) return false;
  const std::string_view k = Trim(ident);
  return k.empty() || (k.front() != '[' && k.front() != ';');
}

// The lines with their line ends (CR LF, LF or a lone CR), split independently of the code
// under test.
struct Line {
  std::string_view text;
  std::string_view end;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(std::string_view s) {
  std::vector<Line> out;
  while (!s.empty()) {
    std::size_t e = 0;
    while (e < s.size() && s[e] != '\r' && s[e] != '\n') ++e;
    std::size_t n = e;
    if (n < s.size()) n += (s[n] == '\r' && n + 1 < s.size() && s[n + 1] == '\n') ? 2 : 1;
    out.push_back({s.substr(0, e), s.substr(e, n - e)});
    s.remove_prefix(n);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view header) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t bar = header.find('|');
    out.push_back(header.substr(0, bar));
    if (bar == std::string_view::npos) break;
    header.remove_prefix(bar + 1);
  }
  out.resize(std::max<std::size_t>(out.size(), 5));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view header = input.substr(0, nl);
  const std::string_view content = nl == std::string_view::npos ? "" : input.substr(nl + 1);
  const auto f = Fields(header);
  const std::string_view section = f[0], ident = f[1], value = f[2];

  const auto before = vcl::ini::FindValue(content, section, ident);
  Check(!before || before->size() <= vcl::ini::kMaxValueLength);

  const std::string after = vcl::ini::SetValue(content, section, ident, value);
  // Here the bytes are kept as they are, UTF-8 or not: the file's own encoding changes nothing.
  Check(vcl::ini::EditText(content, section, ident, value) == after);
  if (!WritableNames(section, ident) || HasBreak(value)) return 0;

  // The value reads back by the reading rules.
  const auto got = vcl::ini::FindValue(after, section, ident);
  Check(got.has_value() && *got == Expected(value));

  // Writing the same again changes nothing.
  Check(vcl::ini::SetValue(after, section, ident, value) == after);

  // Line by line, the edit is one of: one key line's value replaced (the line up to its "="
  // and its line end kept), one or two lines added, or a line end given to the unterminated
  // last line followed by new lines. Every other line stays, line end included.
  // A byte order mark stays in front and is no part of the first line.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::size_t bom = content.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  Check(std::string_view(after).substr(0, bom) == content.substr(0, bom));
  if (after != content) {
    const auto l0 = Lines(content.substr(bom));
    const auto l1 = Lines(std::string_view(after).substr(bom));
    std::size_t i = 0;
    while (i < l0.size() && i < l1.size() && l0[i] == l1[i]) ++i;
    std::size_t j = 0;
    while (j < l0.size() - i && j < l1.size() - i &&
           l0[l0.size() - 1 - j] == l1[l1.size() - 1 - j]) {
      ++j;
    }
    const std::size_t gone = l0.size() - i - j;
    const std::size_t added = l1.size() - i - j;
    if (gone == 1 && added == 1) {
      const std::size_t eq = l0[i].text.find('=');
      Check(eq != std::string_view::npos);
      Check(l1[i].text.substr(0, eq + 1) == l0[i].text.substr(0, eq + 1));
      Check(l1[i].end == l0[i].end);
    } else if (gone == 0) {
      Check(added >= 1 && added <= 2);
      for (std::size_t k = i; k < i + added; ++k) Check(!l1[k].end.empty());
    } else {
      Check(gone == 1 && j == 0 && i + 1 == l0.size() && l0[i].end.empty());
      Check(l1[i].text == l0[i].text && !l1[i].end.empty());
      Check(added >= 2 && added <= 3);
    }
  }

  // Any other key reads as before.
  const std::string_view probes[][2] = {
      {f[3], f[4]}, {section, f[4]}, {f[3], ident}, {"Names", "File1"}, {"Names", "File5"}};
  for (const auto& probe : probes) {
    if (Folded(probe[0]) == Folded(section) && Folded(probe[1]) == Folded(ident)) continue;
    Check(vcl::ini::FindValue(content, probe[0], probe[1]) ==
          vcl::ini::FindValue(after, probe[0], probe[1]));
  }
  return 0;
}
