// Files on the Win32 file API. A file is read with others still allowed to read it but not to
// write it (and to rename over it, so that another writer's rewrite is not refused for the
// moment we read). A file is rewritten through a temporary file in the same folder
// (".<name>.new-XXXXXX"), flushed to the disk, then put in the file's place by ReplaceFileW,
// which keeps the old file's attributes and security, or by MoveFileExW with write-through for
// a file that did not exist. Writers of one folder take turns on a named mutex of the folder;
// a mutex whose holder died is handed on abandoned, and the temporary files it left are
// removed then. Errors come back as the errno values the C runtime gives the same Win32 errors.
#include "winapi/File.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <utility>

#include "winapi/win32/Text.h"

namespace winapi {

namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoOf(GetLastError()); }

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  // 0, or the errno of a close that failed.
  int Close() {
    const HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return 0;
    return CloseHandle(h) ? 0 : LastErrno();
  }

 private:
  HANDLE h_;
};

WholeFile Failure(ReadFailure failure, int error) {
  WholeFile file;
  file.failure = failure;
  file.error = error;
  return file;
}

// How many more bytes this process can hope to get: what the system can still commit, within
// what the address space leaves.
std::uint64_t MemoryHeadroom() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  return std::min<std::uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
}

// The read, with the attributes of the file as it was opened left in attributes.
WholeFile ReadWhole(const std::wstring& path, DWORD& attributes) {
  attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failure(ReadFailure::kOpen, LastErrno());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Failure(ReadFailure::kOpen, EISDIR);

  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return Failure(ReadFailure::kOpen, LastErrno());
  // A console, a pipe or a device such as NUL: no size to read up to.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Failure(ReadFailure::kNotRegular, EINVAL);
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.get(), &length)) return Failure(ReadFailure::kOpen, LastErrno());

  WholeFile whole;
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  if (size == 0) return whole;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) || size > MemoryHeadroom()) {
    return Failure(ReadFailure::kNoMemory, ENOMEM);
  }
  whole.data.reset(new (std::nothrow) std::byte[size]);
  if (!whole.data) return Failure(ReadFailure::kNoMemory, ENOMEM);

  std::uint64_t got = 0;
  while (got < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file.get(), whole.data.get() + got, want, &n, nullptr)) {
      return Failure(ReadFailure::kShort, LastErrno());
    }
    if (n == 0) return Failure(ReadFailure::kShort, EIO);
    got += n;
  }
  whole.size = static_cast<std::size_t>(size);
  return whole;
}

// The folder part of a path, its last separator (either slash) kept.
std::size_t NameStart(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  if (sep != std::wstring::npos) return sep + 1;
  // "C:name" is name in the current folder of drive C.
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

constexpr std::wstring_view kTempTag = L".new-";
constexpr std::size_t kTempRandom = 6;

std::wstring TempPrefix(const std::wstring& name) {
  std::wstring prefix = L".";
  prefix += name;
  prefix += kTempTag;
  return prefix;
}

// Writers of one folder take turns. The mutex is named after the folder's full path, lower
// case, as the file system compares names; a name holds no backslash, hence the hash.
class FolderLock {
 public:
  explicit FolderLock(const std::wstring& folder) {
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(folder.empty() ? L"." : folder.c_str(), static_cast<DWORD>(full.size()),
                                     full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    if (!full.empty()) {
      CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : full) {
      hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\Taktora.Rewrite.%016llx", static_cast<unsigned long long>(hash));
    mutex_ = CreateMutexW(nullptr, FALSE, name);
    if (mutex_ == nullptr) return;  // no lock to be had: go on without it
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    locked_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (locked_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  bool locked() const { return locked_; }

 private:
  HANDLE mutex_ = nullptr;
  bool locked_ = false;
};

// Called with the folder lock held: no live writer has a temporary file then.
void RemoveLeftovers(const std::wstring& folder, const std::wstring& name) {
  const std::wstring prefix = TempPrefix(name);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view entry = found.cFileName;
    if (entry.size() == prefix.size() + kTempRandom && entry.substr(0, prefix.size()) == prefix) {
      DeleteFileW((folder + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Removes the temporary file unless it took the file's place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    handle.Close();
    if (!path.empty()) DeleteFileW(path.c_str());
  }
  std::wstring path;
  Handle handle;
};

// A new file beside the target, with a name no other file has.
int MakeTemp(const std::wstring& prefix, TempFile& temp) {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> any(0, std::size(kChars) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = prefix;
    for (std::size_t i = 0; i < kTempRandom; ++i) path += kChars[any(pick)];
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      temp.path = std::move(path);
      temp.handle.Reset(h);
      return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrnoOf(error);
  }
  return EEXIST;
}

int WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, data.data(), want, &n, nullptr)) return LastErrno();
    data.remove_prefix(n);
  }
  return 0;
}

// The file a path names, a symbolic link (or junction on the way) followed: 0, or the errno of
// a link that leads nowhere.
int FollowLink(const std::wstring& path, std::wstring& target) {
  target = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  const Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return LastErrno();
  std::wstring final(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED);
  if (n == 0 || n >= final.size()) return LastErrno();
  final.resize(n);
  target = std::move(final);
  return 0;
}

}  // namespace

WholeFile ReadWholeFile(const std::string& path) {
  DWORD attributes = 0;
  if (path.empty()) return Failure(ReadFailure::kOpen, ENOENT);
  return ReadWhole(Widen(path), attributes);
}

int RewriteFile(const std::string& path, const std::function<std::string(std::string_view current)>& edit) {
  if (path.empty()) return ENOENT;
  std::wstring target;
  if (const int error = FollowLink(Widen(path), target); error != 0) return error;
  const std::size_t nameStart = NameStart(target);
  const std::wstring folder = target.substr(0, nameStart);
  const std::wstring name = target.substr(nameStart);
  if (name.empty()) return EISDIR;

  const FolderLock lock(folder);
  if (lock.locked()) RemoveLeftovers(folder, name);

  DWORD attributes = 0;
  const WholeFile current = ReadWhole(target, attributes);
  const bool exists = !(current.failure == ReadFailure::kOpen && current.error == ENOENT);
  if (exists) {
    if (!current.ok()) return current.error;
    // The replace would otherwise go around the read-only attribute.
    if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
    // Ask for the write access itself: a file whose security denies us writing, or one another
    // program holds open for writing, is refused as it is, untouched.
    const Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) return LastErrno();
  }

  const std::string updated = edit(current.Text());

  TempFile temp;
  if (const int error = MakeTemp(folder + TempPrefix(name), temp); error != 0) return error;
  if (const int error = WriteAll(temp.handle.get(), updated); error != 0) return error;
  if (!FlushFileBuffers(temp.handle.get())) return LastErrno();
  if (const int error = temp.handle.Close(); error != 0) return error;
  // The attributes a user may have given the file (hidden, say) go with the new content; not
  // every ReplaceFileW carries them over.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (exists && (attributes & kKept) != 0) SetFileAttributesW(temp.path.c_str(), attributes & kKept);
  bool replaced = false;
  if (exists) {
    replaced = ReplaceFileW(target.c_str(), temp.path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2): the old file is gone or renamed and the new one
    // not in place; the move below puts it there.
  }
  if (!replaced && !MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastErrno();
  }
  temp.path.clear();
  return 0;
}

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace winapi
