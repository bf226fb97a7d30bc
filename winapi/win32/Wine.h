#pragma once
// Whether the program runs under Wine, whose servers behave unlike Windows in ways the timing
// code must allow for.

namespace winapi {

bool UnderWine();

}  // namespace winapi
