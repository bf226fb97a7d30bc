#include "vcl/SysUtils.h"

#include "winapi/File.h"

namespace vcl {

namespace {
// Linux paths have one separator; Windows paths take either slash.
#ifdef _WIN32
constexpr const char* kSeparator = "\\/";
#else
constexpr const char* kSeparator = "/";
#endif

// Letters of one case of ASCII turned into the other; every other byte unchanged.
std::string Fold(std::string s, char first, char last, char to) {
  for (char& c : s) {
    if (c >= first && c <= last) c = static_cast<char>(c - first + to);
  }
  return s;
}
}  // namespace

std::string ExtractFilePath(const std::string& path) {
  const auto pos = path.find_last_of(kSeparator);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto pos = path.find_last_of(kSeparator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string UpperCase(const std::string& s) { return Fold(s, 'a', 'z', 'A'); }
std::string LowerCase(const std::string& s) { return Fold(s, 'A', 'Z', 'a'); }

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperCase(a) == UpperCase(b);
}

bool FileExists(const std::string& path) {
  return !path.empty() && winapi::IsExistingFile(path);
}

std::int32_t StrToIntDef(const std::string& s, std::int32_t def) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return def;
  // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range.
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return def;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{INT32_MAX} + 1) return def;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return def;
  return static_cast<std::int32_t>(value);
}

std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const auto hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  char32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
  if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace vcl
