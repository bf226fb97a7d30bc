// How a file is rewritten: through a temporary file in the same folder (".<name>.new-XXXXXX"),
// synced, given the old file's permission bits and owner, then renamed over the old one; the
// folder is synced afterwards, and a failure of that last sync is ignored since the new file is
// already complete in place. Refused, the old file left as it was: a file without any write bit
// or one access() says we may not write (rename would otherwise get around the file's read-only
// bit), a file that exists but can't be read, something other than a regular file, a symbolic
// link that leads nowhere.
//
// Writers of one folder take turns on an flock of the folder. Every temporary file that exists
// while we hold the lock was left by a writer that died, so it is removed then; a leftover never
// affects reading, which only ever opens the file itself.
#include "winapi/File.h"

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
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
#include <optional>
#include <utility>

#include "winapi/posix/Descriptor.h"

namespace winapi {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  // After EINTR the descriptor is gone all the same on Linux, and the data with it is written.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

namespace {

std::uint64_t MeminfoKb(const std::string& text, const std::string& key) {
  const auto pos = text.find("\n" + key + ":");
  if (pos == std::string::npos) return 0;
  return std::strtoull(text.c_str() + pos + key.size() + 2, nullptr, 10);
}

// How many more bytes this process can hope to get: what the machine has free (memory the
// kernel can hand out without swapping, plus free swap) and what the address-space limit
// leaves.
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

WholeFile Failure(ReadFailure failure, int error) {
  WholeFile file;
  file.failure = failure;
  file.error = error;
  return file;
}

// Nothing for a regular file. A folder gives EISDIR, as opening one to write it does.
std::optional<WholeFile> Refused(mode_t mode) {
  if (S_ISDIR(mode)) return Failure(ReadFailure::kOpen, EISDIR);
  if (!S_ISREG(mode)) return Failure(ReadFailure::kNotRegular, EINVAL);
  return std::nullopt;
}

// The read, with the status of the file as it was opened left in st.
WholeFile ReadWhole(const std::string& path, struct stat& st) {
  // Look before opening: opening a device can have effects of its own (a tape rewinds).
  if (::stat(path.c_str(), &st) != 0) return Failure(ReadFailure::kOpen, errno);
  if (auto refused = Refused(st.st_mode)) return std::move(*refused);

  // Non-blocking, so a path swapped for a FIFO since the look cannot hang the open.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return Failure(ReadFailure::kOpen, errno);
  if (::fstat(fd.get(), &st) != 0) return Failure(ReadFailure::kOpen, errno);
  if (auto refused = Refused(st.st_mode)) return std::move(*refused);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  WholeFile file;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return file;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
      size > MemoryHeadroom()) {
    return Failure(ReadFailure::kNoMemory, ENOMEM);
  }
  // The headroom is an estimate; the allocation itself has the last word.
  file.data.reset(new (std::nothrow) std::byte[size]);
  if (!file.data) return Failure(ReadFailure::kNoMemory, ENOMEM);

  std::uint64_t got = 0;
  while (got < size) {
    // One read moves at most about 2 GiB on Linux anyway.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, 1u << 30));
    const ssize_t n = ::read(fd.get(), file.data.get() + got, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(ReadFailure::kShort, errno);
    if (n == 0) return Failure(ReadFailure::kShort, EIO);
    got += static_cast<std::uint64_t>(n);
  }
  file.size = static_cast<std::size_t>(size);
  return file;
}

}  // namespace

WholeFile ReadWholeFile(const std::string& path) {
  struct stat st {};
  return ReadWhole(path, st);
}

namespace {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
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
    if (!fd_.valid()) return;
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;  // no locking on this file system: go on without it
    }
    locked_ = true;
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (locked_) ::flock(fd_.get(), LOCK_UN);
  }
  int fd() const { return fd_.get(); }
  bool locked() const { return locked_; }

 private:
  FileDescriptor fd_;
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

// The file a path names, a symbolic link followed: 0, or the errno of a link that leads nowhere.
int FollowLink(const std::string& path, std::string& target) {
  target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return 0;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return errno;
  target = real;
  std::free(real);
  return 0;
}

}  // namespace

int RewriteFile(const std::string& path, const std::function<std::string(std::string_view current)>& edit) {
  if (path.empty()) return ENOENT;
  std::string target;
  if (const int error = FollowLink(path, target); error != 0) return error;
  const std::size_t slash = target.rfind('/');
  const std::string folderPrefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = target.substr(folderPrefix.size());
  if (name.empty()) return EISDIR;

  const FolderLock lock(folderPrefix.empty() ? std::string(".") : folderPrefix);
  if (lock.locked()) RemoveLeftovers(lock.fd(), name);

  struct stat info {};
  const WholeFile current = ReadWhole(target, info);
  const bool exists = !(current.failure == ReadFailure::kOpen && current.error == ENOENT);
  if (exists) {
    if (!current.ok()) return current.error;
    // Root passes access() on a read-only file, hence the look at the bits themselves.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (::access(target.c_str(), W_OK) != 0) return errno;
  }

  const std::string updated = edit(current.Text());

  std::string templ = folderPrefix + TempPrefix(name) + std::string(kTempRandom, 'X');
  FileDescriptor fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (!fd.valid()) return errno;
  TempFile temp(templ);

  if (exists) {
    // Owner first: a change of owner may clear the set-id bits that fchmod then restores.
    // Only root can give the file away; anyone else keeps their own.
    const int chowned = ::fchown(fd.get(), info.st_uid, info.st_gid);
    static_cast<void>(chowned);
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return errno;
  } else if (::fchmod(fd.get(), 0666 & ~CurrentUmask()) != 0) {
    return errno;
  }
  if (const int error = WriteAll(fd.get(), updated); error != 0) return error;
  if (::fsync(fd.get()) != 0) return errno;
  if (const int error = fd.Close(); error != 0) return error;
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return errno;
  temp.Release();
  if (lock.fd() >= 0) ::fsync(lock.fd());
  return 0;
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace winapi
