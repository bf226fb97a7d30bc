// The fixed ring the clocks keep their history in: wrapping past its end must keep the order.
#include <gtest/gtest.h>

#include <vector>

#include "audio/Ring.h"

namespace {

template <typename R>
std::vector<int> Contents(const R& ring) {
  std::vector<int> out;
  for (std::size_t i = 0; i < ring.Size(); ++i) out.push_back(ring.At(i));
  return out;
}

TEST(Ring, KeepsTheLatestValuesInOrderAcrossItsEnd) {
  audio::Ring<int, 4> ring;
  for (int v = 1; v <= 6; ++v) ring.Push(v);
  EXPECT_EQ(Contents(ring), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(ring.Newest(), 6);
  EXPECT_EQ(ring.Newest(3), 3);

  ring.KeepNewest(2);
  EXPECT_EQ(Contents(ring), (std::vector<int>{5, 6}));
  ring.KeepNewest(10);  // more than it holds: keeps all
  EXPECT_EQ(Contents(ring), (std::vector<int>{5, 6}));
  for (int v = 7; v <= 9; ++v) ring.Push(v);
  EXPECT_EQ(Contents(ring), (std::vector<int>{6, 7, 8, 9}));

  ring.DropOldest(10);
  EXPECT_TRUE(ring.Empty());
  ring.Push(10);
  EXPECT_EQ(Contents(ring), (std::vector<int>{10}));
}

}  // namespace
