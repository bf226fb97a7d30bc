#pragma once
// The settings-file tests use the file fixtures under their own name.
#include "tests/support/FileTestSupport.h"

namespace initest {
using namespace filetest;
}  // namespace initest
