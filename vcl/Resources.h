#pragma once
// Data the build stores in the program file (Qt resources, Win32 resources), looked up by name.
#include <optional>
#include <string>

namespace vcl {

// The bytes stored under that name, or nothing when the program file holds none.
std::optional<std::string> ReadResource(const std::string& name);

}  // namespace vcl
