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
// - The whole file is read into memory and scanned once: linear in its size, no size limit.
// - Reading: anything that is not a readable regular file (missing, a folder, a pipe, no read
//   permission) gives the defaults. A pipe is opened without blocking.
// - Writing replaces the whole file through a temporary file in the same folder
//   (".<name>.new-XXXXXX"), synced, given the old file's permission bits and owner, then renamed
//   over the old one; the folder is synced afterwards, and a failure of that last sync is ignored
//   since the new file is already complete in place. Refused (the old file stays as it was): a
//   file without any write bit or one access() says we may not write (rename would otherwise
//   get around the file's read-only bit), a file that exists but can't be read (its content
//   would be lost), something other than a regular file, a symbolic link that leads nowhere.
//   A link that leads to a file is followed: the file it names is replaced, the link stays.
// - Writers of one folder take turns on an flock of the folder. Every temporary file that
//   exists while we hold the lock was left by a writer that died, so it is removed then; a
//   leftover never affects reading, which only ever opens the file itself.
#include "vcl/IniFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "vcl/SysUtils.h"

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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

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

}  // namespace ini

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, for a file whose last write must be known to be done.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// Reads a regular file whole. Returns 0 or the errno of the failure.
int ReadWhole(const std::string& path, std::string& out, struct stat& st) {
  out.clear();
  // O_NONBLOCK so that a pipe under the settings file's name can't hang us.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// umask() can only be read by changing it, which would race with other threads.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
  }
  return 022;
}

constexpr std::string_view kTempTag = ".new-";
constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX

std::string TempPrefix(const std::string& name) {
  std::string prefix = ".";
  prefix += name;
  prefix += kTempTag;
  return prefix;
}

// Called with the folder lock held: no live writer has a temporary file then.
void RemoveLeftovers(int dirFd, const std::string& name) {
  const int dupFd = ::dup(dirFd);
  if (dupFd < 0) return;
  DIR* dir = ::fdopendir(dupFd);
  if (dir == nullptr) {
    ::close(dupFd);
    return;
  }
  const std::string prefix = TempPrefix(name);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName.size() == prefix.size() + kTempRandom &&
        entryName.substr(0, prefix.size()) == prefix) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) return;
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;  // no locking on this file system: go on without it
    }
    locked_ = true;
  }
  ~FolderLock() {
    if (locked_) ::flock(fd_.get(), LOCK_UN);
  }
  int fd() const { return fd_.get(); }
  bool locked() const { return locked_; }

 private:
  Fd fd_;
  bool locked_ = false;
};

// Removes the temporary file unless the rename took it.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

bool ReplaceWithSetting(const std::string& path, const std::string& section,
                        const std::string& ident, const std::string& value) {
  if (path.empty()) return false;

  std::string target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    target = real;
    std::free(real);
  }
  const std::string folderPrefix = ExtractFilePath(target);
  const std::string name = ExtractFileName(target);
  if (name.empty()) return false;

  const FolderLock lock(folderPrefix.empty() ? std::string(".") : folderPrefix);
  if (lock.locked()) RemoveLeftovers(lock.fd(), name);

  std::string content;
  struct stat st {};
  bool exists = true;
  if (const int err = ReadWhole(target, content, st); err != 0) {
    if (err != ENOENT) return false;
    exists = false;
  }
  if (exists) {
    // Root passes access() on a read-only file, hence the look at the bits themselves.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::access(target.c_str(), W_OK) != 0) return false;
  }

  const std::string updated = ini::SetValue(content, section, ident, value);

  std::string templ = folderPrefix + TempPrefix(name) + std::string(kTempRandom, 'X');
  Fd fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  TempFile temp(templ);

  if (exists) {
    // Owner first: a change of owner may clear the set-id bits that fchmod then restores.
    // Only root can give the file away; anyone else keeps their own.
    const int chowned = ::fchown(fd.get(), st.st_uid, st.st_gid);
    static_cast<void>(chowned);
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return false;
  } else if (::fchmod(fd.get(), 0666 & ~CurrentUmask()) != 0) {
    return false;
  }
  if (!WriteAll(fd.get(), updated)) return false;
  if (::fsync(fd.get()) != 0) return false;
  if (!fd.Close()) return false;
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return false;
  temp.Release();
  if (lock.fd() >= 0) ::fsync(lock.fd());
  return true;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  std::string content;
  struct stat st {};
  if (ReadWhole(fileName_, content, st) != 0) return Default;
  return ini::FindValue(content, Section, Ident).value_or(Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  if (!ReplaceWithSetting(fileName_, Section, Ident, Value)) {
    throw Exception("Unable to write to " + fileName_);
  }
}

}  // namespace vcl
