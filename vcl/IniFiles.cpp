// The settings file, read and written the way the Windows profile functions do it.
//
// Choices where those rules leave room (the tests in tests/vcl pin each of them):
// - Line ends: CR LF, a lone LF and a lone CR all end a line. Lines we don't change keep their
//   own line ends. A new key line takes the line end of the line it follows; a line added at the
//   end of the file takes the first line end found in the file, CR LF when there is none. A file
//   whose last line has no line end gets one before anything is appended after it.
// - A UTF-8 byte order mark at the very start is skipped when parsing and kept when writing.
// - Blanks are spaces and tabs. Names are compared trimmed and case-blind (ASCII only); the
//   section and key names we write are trimmed too.
// - A section header is a line whose first non-blank is "["; the name runs to the first "]"
//   (or to the end of the line when there is none) and anything after the "]" is ignored.
// - A line whose first non-blank is ";" is a comment: never a key, kept as it is.
// - A line without "=" is not a key: ignored when reading, kept when writing, so writing that
//   name adds a proper key line.
// - Key lines before the first section header belong to no section and are never found.
// - A repeated section: the first one wins, for reading and for writing; later ones are kept
//   but never looked at. A repeated key: the first one in that section wins, likewise.
// - A replaced key keeps its line up to and including the first "=" (indentation, spelling of
//   the name); only the rest of the line before the line end becomes the new value.
// - A new key goes after the last key line of its section (blank and comment lines after it stay
//   below it), or right after the header when the section has no keys yet.
// - Values are written as given: no quoting, no check for line breaks. A value holding CR or LF
//   therefore spills onto the next lines, as it would on Windows.
// - NUL bytes are ordinary bytes, in names and values alike. Nothing stops at a NUL, so a
//   rewrite never loses the part of the file after one.
// - Quotes: after trimming, one enclosing pair of "..." or '...' is removed (the blanks inside
//   stay); then the value is cut to its first 2047 characters.
// - The whole file is read into memory and scanned once: linear in its size, limited only by
//   the memory there is.
// - Reading: anything that is not a readable regular file (missing, a folder, a pipe, no read
//   permission) gives the defaults; a pipe gives them at once, without waiting for a writer.
// - Writing replaces the whole file in one rename (winapi::RewriteFile, which says what it
//   refuses), so it is never seen half written, and writers of one folder take turns.
// - Text: a file that is well-formed UTF-8 (a byte order mark or none; plain ASCII is too) is
//   read as UTF-8. Any other is taken to be in the system's 8-bit code page, the way Windows
//   programs that predate UTF-8 write it (winapi::SystemTextToUtf8; on Linux its bytes as they
//   are). A UTF-8 file is written as UTF-8, gaining no byte order mark: Windows' own profile
//   functions do not know one and would miss the section on its line. A file in the 8-bit code
//   page is written back in it, byte for byte but for the key written, so the program that made
//   it still reads it; when the new value has no place in that code page, or would come back as
//   something else, the whole file turns into UTF-8 rather than lose a character.
#include "vcl/IniFiles.h"

#include "vcl/SysUtils.h"
#include "winapi/File.h"
#include "winapi/SystemText.h"

namespace vcl {

namespace ini {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(std::string_view a, std::string_view b) { return SameText(std::string(a), std::string(b)); }

std::size_t BodyStart(std::string_view content) {
  return content.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

// One line of the buffer: its text is [begin, end), its line end [end, next).
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;

  bool HasLineEnd() const { return next > end; }
};

Line LineAt(std::string_view content, std::size_t pos) {
  Line line;
  line.begin = pos;
  line.end = content.find_first_of("\r\n", pos);
  if (line.end == std::string_view::npos) {
    line.end = line.next = content.size();
  } else if (content[line.end] == '\r' && line.end + 1 < content.size() &&
             content[line.end + 1] == '\n') {
    line.next = line.end + 2;
  } else {
    line.next = line.end + 1;
  }
  return line;
}

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;    // section or key name, trimmed
  std::size_t valueAt = 0;  // for a key: offset in the buffer just after its "="
};

Parsed Classify(std::string_view content, const Line& line) {
  const std::string_view raw = content.substr(line.begin, line.end - line.begin);
  const std::string_view text = Trim(raw);
  Parsed p;
  if (text.empty() || text.front() == ';') return p;
  if (text.front() == '[') {
    const std::string_view inner = text.substr(1);
    p.kind = Kind::Section;
    p.name = Trim(inner.substr(0, inner.find(']')));
    return p;
  }
  const std::size_t eq = raw.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::Key;
  p.name = Trim(raw.substr(0, eq));
  p.valueAt = line.begin + eq + 1;
  return p;
}

std::string ValueOf(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v.substr(0, kMaxValueLength));
}

// The first line end in the file, CR LF when it has none.
std::string_view FileLineEnd(std::string_view content) {
  const std::size_t pos = content.find_first_of("\r\n");
  if (pos == std::string_view::npos) return kCrLf;
  if (content[pos] == '\r') {
    return pos + 1 < content.size() && content[pos + 1] == '\n' ? kCrLf : std::string_view("\r");
  }
  return "\n";
}

}  // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view ident) {
  section = Trim(section);
  ident = Trim(ident);
  bool inSection = false;
  for (std::size_t pos = BodyStart(content); pos < content.size();) {
    const Line line = LineAt(content, pos);
    pos = line.next;
    const Parsed p = Classify(content, line);
    if (p.kind == Kind::Section) {
      // Only the first section of that name counts.
      if (inSection) return std::nullopt;
      inSection = SameName(p.name, section);
    } else if (p.kind == Kind::Key && inSection && SameName(p.name, ident)) {
      return ValueOf(content.substr(p.valueAt, line.end - p.valueAt));
    }
  }
  return std::nullopt;
}

std::string SetValue(std::string_view content, std::string_view section, std::string_view ident,
                     std::string_view value) {
  section = Trim(section);
  ident = Trim(ident);

  std::string keyLine(ident);
  keyLine += '=';
  keyLine += value;

  bool inSection = false;
  std::optional<Line> anchor;  // the line a new key would follow
  for (std::size_t pos = BodyStart(content); pos < content.size();) {
    const Line line = LineAt(content, pos);
    pos = line.next;
    const Parsed p = Classify(content, line);
    if (p.kind == Kind::Section) {
      if (inSection) break;
      inSection = SameName(p.name, section);
      if (inSection) anchor = line;
    } else if (p.kind == Kind::Key && inSection) {
      if (SameName(p.name, ident)) {
        std::string out;
        out.reserve(content.size() + value.size());
        out.append(content.substr(0, p.valueAt));
        out.append(value);
        out.append(content.substr(line.end));
        return out;
      }
      anchor = line;
    }
  }

  std::string out;
  out.reserve(content.size() + section.size() + keyLine.size() + 8);
  if (anchor && anchor->HasLineEnd()) {
    // Inside the file: copying the neighbour's line end also keeps a lone CR from pairing up
    // with a following LF.
    const std::string_view eol = content.substr(anchor->end, anchor->next - anchor->end);
    out.append(content.substr(0, anchor->next));
    out.append(keyLine);
    out.append(eol);
    out.append(content.substr(anchor->next));
    return out;
  }

  // At the end of the file: either the anchor is the unterminated last line, or the section
  // is new.
  const std::string_view eol = FileLineEnd(content);
  out.append(content);
  const std::size_t body = BodyStart(content);
  if (content.size() > body && content.back() != '\n' && content.back() != '\r') out.append(eol);
  if (!anchor) {
    out += '[';
    out.append(section);
    out += ']';
    out.append(eol);
  }
  out.append(keyLine);
  out.append(eol);
  return out;
}

std::string DecodeText(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  return winapi::SystemTextToUtf8(bytes);
}

std::string EditText(std::string_view bytes, std::string_view section, std::string_view ident,
                     std::string_view value) {
  if (IsUtf8(bytes)) return SetValue(bytes, section, ident, value);
  std::string edited = SetValue(winapi::SystemTextToUtf8(bytes), section, ident, value);
  std::optional<std::string> legacy = winapi::Utf8ToSystemText(edited);
  if (legacy && DecodeText(*legacy) == edited) return std::move(*legacy);
  return edited;
}

}  // namespace ini

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const winapi::WholeFile file = winapi::ReadWholeFile(fileName_);
  if (!file.ok()) return Default;
  return ini::FindValue(ini::DecodeText(file.Text()), Section, Ident).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  const int error = winapi::RewriteFile(fileName_, [&](std::string_view current) {
    return ini::EditText(current, Section, Ident, Value);
  });
  if (error != 0) throw Exception("Unable to write to " + fileName_);
}

}  // namespace vcl
