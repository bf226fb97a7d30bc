#pragma once
// Files on disk: a regular file read whole, and a file rewritten so that it is never seen half
// written. Failures come back as errno values; the callers word them.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace winapi {

enum class ReadFailure {
  kNone,
  kOpen,        // error is the errno of the look or the open; EISDIR for a folder
  kNotRegular,  // a FIFO, socket or device: no size to read up to, and some never end
  kNoMemory,    // more than this process can hope to get
  kShort,       // fewer bytes than the file's size: it shrank meanwhile, or an I/O error
};

struct WholeFile {
  ReadFailure failure = ReadFailure::kNone;
  // 0 when the read succeeded, else the errno that fits best (EINVAL, ENOMEM, EIO for the
  // failures that have none of their own).
  int error = 0;
  // Exactly the file's bytes; null for an empty file.
  std::unique_ptr<std::byte[]> data;
  std::size_t size = 0;

  bool ok() const { return failure == ReadFailure::kNone; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

// Reads a regular file whole, at the size it has when opened (one that grows meanwhile is
// taken at that size). Nothing else is opened at all, so a device's open has no effect and a
// FIFO cannot hang the caller. The memory is checked before it is asked for: with overcommit
// an allocation larger than the machine can back succeeds, and the OOM killer ends us later.
WholeFile ReadWholeFile(const std::string& path);

// Replaces the file with edit(its content) in one rename, so that a reader sees the old file or
// the new one and never a part. A missing file counts as empty and is created with the umask's
// mode; an existing one keeps its permission bits and owner. A symbolic link to a file is
// followed and stays a link. Writers of one folder take turns, and edit runs in the writer's
// turn, so no writer undoes another's change. Returns 0, or an errno with the file left as it
// was: EACCES for a file without a write bit or one we may not write, the read's error for one
// that exists but cannot be read whole (its content would be lost). What edit throws passes
// through, the file left as it was.
int RewriteFile(const std::string& path, const std::function<std::string(std::string_view current)>& edit);

// True when path names something that exists and is not a folder (a symbolic link is followed).
bool IsExistingFile(const std::string& path);

}  // namespace winapi
