#include "vcl/Classes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "vcl/SysUtils.h"
#include "winapi/sound/Sound.h"

namespace vcl {

namespace {

// The system's wording for an error, without the trailing blanks and periods, so that the
// report's own "." is the only one.
std::string SystemText(int error) {
  std::string text = std::generic_category().message(error);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  throw Exception("Cannot open file \"" + path + "\". " + why);
}

[[noreturn]] void OutOfMemory() { throw Exception("Out of memory while expanding memory stream"); }

// FIFOs, sockets and devices are refused: a FIFO without a writer never ends, /dev/zero and
// /dev/urandom never end either, and none of them has a size to read up to. No errno says
// exactly this, so the reason is our own.
constexpr const char* kNotARegularFile = "Not a regular file";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint64_t MeminfoKb(const std::string& text, const std::string& key) {
  const auto pos = text.find("\n" + key + ":");
  if (pos == std::string::npos) return 0;
  return std::strtoull(text.c_str() + pos + key.size() + 2, nullptr, 10);
}

// How many more bytes this process can hope to get: what the machine has free (memory the
// kernel can hand out without swapping, plus free swap) and what the address-space limit
// leaves. Overcommit would let a larger allocation succeed and the OOM killer end us while
// we fill it, so this is checked before allocating.
std::uint64_t MemoryHeadroom() {
  std::uint64_t free_bytes = std::numeric_limits<std::uint64_t>::max();
  std::ifstream meminfo("/proc/meminfo");
  const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(meminfo), {});
  if (text.find("\nMemAvailable:") != std::string::npos) {
    free_bytes = (MeminfoKb(text, "MemAvailable") + MeminfoKb(text, "SwapFree")) * 1024;
  } else if (struct sysinfo si {}; ::sysinfo(&si) == 0) {
    free_bytes = (std::uint64_t{si.freeram} + si.bufferram + si.freeswap) * si.mem_unit;
  }

  std::uint64_t limit_room = std::numeric_limits<std::uint64_t>::max();
  if (struct rlimit rl {}; ::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    std::uint64_t mapped_pages = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> mapped_pages;
    const std::uint64_t mapped = mapped_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    limit_room = rl.rlim_cur > mapped ? rl.rlim_cur - mapped : 0;
  }
  return std::min(free_bytes, limit_room);
}

}  // namespace

TMemoryStream::~TMemoryStream() { winapi::ForgetSound(data_.get()); }

void TMemoryStream::Clear() {
  winapi::ForgetSound(data_.get());
  data_.reset();
  size_ = 0;
}

// Windows opens the file so that others may read but not write it meanwhile. Linux has no
// such share mode (only mandatory locks, which nobody mounts), so a writer can change the
// file while we read: a file that shrinks gives "Stream read error", and one that grows is
// taken at the size it had when opened.
void TMemoryStream::LoadFromFile(const std::string& FileName) {
  const char* path = FileName.c_str();
  // Look before opening: opening a device can have effects of its own (a tape rewinds).
  struct stat st {};
  if (::stat(path, &st) != 0) CannotOpen(FileName, SystemText(errno));
  if (S_ISDIR(st.st_mode)) CannotOpen(FileName, SystemText(EISDIR));
  if (!S_ISREG(st.st_mode)) CannotOpen(FileName, kNotARegularFile);

  // Non-blocking, so a path swapped for a FIFO since the look cannot hang the open.
  const Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) CannotOpen(FileName, SystemText(errno));
  if (::fstat(fd.get(), &st) != 0) CannotOpen(FileName, SystemText(errno));
  if (S_ISDIR(st.st_mode)) CannotOpen(FileName, SystemText(EISDIR));
  if (!S_ISREG(st.st_mode)) CannotOpen(FileName, kNotARegularFile);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) {
    Clear();
    return;
  }
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
      size > MemoryHeadroom()) {
    OutOfMemory();
  }
  // The headroom is an estimate; the allocation itself has the last word.
  std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[size]);
  if (!data) OutOfMemory();

  std::uint64_t got = 0;
  while (got < size) {
    // One read moves at most about 2 GiB on Linux anyway.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, 1u << 30));
    const ssize_t n = ::read(fd.get(), data.get() + got, want);
    if (n < 0 && errno == EINTR) continue;
    // An I/O error also leaves the file short of its size.
    if (n <= 0) throw Exception("Stream read error");
    got += static_cast<std::uint64_t>(n);
  }
  winapi::ForgetSound(data_.get());
  data_.swap(data);
  size_ = static_cast<std::size_t>(size);
  winapi::PrepareSound(data_.get(), size_);
}

}  // namespace vcl
