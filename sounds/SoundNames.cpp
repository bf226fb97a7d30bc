#include "sounds/SoundNames.h"

#include "vcl/SysUtils.h"

namespace sounds {

std::string SoundDisplayName(const std::string& Path) {
  std::string name = vcl::ExtractFileName(Path);
  constexpr std::size_t kExtLength = 4;
  // More than four: a file called just ".wav" keeps its whole name.
  if (name.size() > kExtLength &&
      vcl::UpperCase(name.substr(name.size() - kExtLength)) == ".WAV") {
    name.erase(name.size() - kExtLength);
  }
  return name;
}

}  // namespace sounds
