#pragma once
// What each platform's counter supplies to the part of the layer that is the same everywhere
// (KernelShared.cpp); callers use Kernel.h.
#include <cstdint>

namespace winapi {

// The counter now, in nanoseconds, without remembering it as the caller's read.
std::int64_t ReadCounter();

}  // namespace winapi
