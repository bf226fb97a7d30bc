#include "winapi/Sound.h"

#include "winapi/Kernel.h"

namespace winapi {

namespace {
std::unique_ptr<SoundOutput>& Installed() {
  static std::unique_ptr<SoundOutput> output;
  return output;
}
}  // namespace

bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags) {
  // Taken first: the output places the sound by this time, and everything below costs some.
  std::int64_t now = 0;
  QueryPerformanceCounter(&now);
  SoundOutput* output = Installed().get();
  if (!output) return false;
  if (!sound) {
    output->Stop();
    return false;
  }
  // Only in-memory images exist here. The synchronous form would hold the caller until the end of
  // the sound; nothing here wants that, so it plays like the asynchronous one.
  if (!(flags & SND_MEMORY)) return false;
  return output->Play({static_cast<const std::byte*>(sound), size}, now);
}

std::unique_ptr<SoundOutput> SetSoundOutput(std::unique_ptr<SoundOutput> output) {
  Installed().swap(output);
  return output;
}

SoundOutput* CurrentSoundOutput() { return Installed().get(); }

}  // namespace winapi
