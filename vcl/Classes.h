#pragma once
// Base classes of the component layer, and the growable in-memory byte buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
 public:
  std::string Name;
  // Free for the program's own use; the layer never reads it.
  std::int32_t Tag = 0;
};

// Who wants a memory stream's blocks: the application points these at the sound layer, which
// decodes a sound in a block at once, so the click call costs the same for a sound of any size.
// This layer itself needs no sound.
struct StreamHooks {
  void (*filled)(const void* block, std::size_t size) = nullptr;
  void (*releasing)(const void* block) = nullptr;
};
void SetStreamHooks(const StreamHooks& hooks);

// Holds a whole file in memory. The block stays where it is until the buffer is changed, so a
// sound can play from it.
//
// Every block it fills is offered to the hooks above, and every block it lets go is withdrawn
// before it goes.
class TMemoryStream : public TObject {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  // Null while the buffer is empty.
  const void* Memory() const { return data_.get(); }
  std::size_t Size() const { return size_; }
  void Clear();
  // Replaces the buffer with the file's bytes. On failure it raises Exception and the buffer
  // keeps what it held before.
  void LoadFromFile(const std::string& FileName);

 private:
  // Not a vector: a load must not zero-fill gigabytes only to overwrite them.
  std::unique_ptr<std::byte[]> data_;
  std::size_t size_ = 0;
};

}  // namespace vcl
