#pragma once
// Base classes of the component layer, and the growable in-memory byte buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Holds a whole file in memory. The block stays where it is until the buffer is changed, so a
// sound can play from it.
class TMemoryStream : public TObject {
 public:
  // Null while the buffer is empty.
  const void* Memory() const { return data_.empty() ? nullptr : data_.data(); }
  std::size_t Size() const { return data_.size(); }
  void Clear() { std::vector<std::byte>().swap(data_); }
  void LoadFromFile(const std::string& FileName);

 private:
  std::vector<std::byte> data_;
};

}  // namespace vcl
