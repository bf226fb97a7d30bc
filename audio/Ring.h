#pragma once
// The latest values in a fixed array, oldest first: pushing into a full ring drops the oldest.
// Never allocates, so the audio callback can keep one.
#include <array>
#include <cstddef>

namespace audio {

template <typename T, std::size_t N>
class Ring {
 public:
  static constexpr std::size_t kCapacity = N;

  std::size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  const T& At(std::size_t i) const { return items_[(first_ + i) % N]; }
  // Newest(0) is the latest value.
  const T& Newest(std::size_t i = 0) const { return At(count_ - 1 - i); }
  T& Newest(std::size_t i = 0) { return items_[(first_ + count_ - 1 - i) % N]; }

  void Push(const T& value) {
    if (count_ == N) DropOldest(1);
    items_[(first_ + count_) % N] = value;
    ++count_;
  }
  void DropOldest(std::size_t n) {
    n = n < count_ ? n : count_;
    first_ = (first_ + n) % N;
    count_ -= n;
  }
  void KeepNewest(std::size_t n) { DropOldest(count_ > n ? count_ - n : 0); }
  void Clear() { DropOldest(count_); }

 private:
  std::array<T, N> items_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace audio
