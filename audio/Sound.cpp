#include "audio/Sound.h"

#include <mutex>

#include "winapi/Kernel.h"

namespace audio {

using winapi::CounterNow;
using winapi::LastCounterRead;

namespace {

std::unique_ptr<SoundOutput>& Installed() {
  static std::unique_ptr<SoundOutput> output;
  return output;
}

// The latest block handed to PrepareSound (or met by PlaySound), with what it decoded to.
struct Prepared {
  const void* block = nullptr;
  std::size_t size = 0;
  bool decoded = false;
  ClipFormat format;
  std::shared_ptr<const Clip> clip;
};

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}
Prepared& Latest() {
  static Prepared prepared;
  return prepared;
}

std::span<const std::byte> Bytes(const void* block, std::size_t size) {
  return {static_cast<const std::byte*>(block), size};
}

// Under Lock(). A block it has not seen, or one decoded for another output's format, is decoded
// here: a caller that never prepares still plays, only without the saving.
std::shared_ptr<const Clip> ClipFor(const void* block, std::size_t size, ClipFormat format) {
  Prepared& p = Latest();
  if (p.block != block || p.size != size || !p.decoded || !(p.format == format)) {
    p.clip.reset();  // before the decode, so the old clip's memory is free for the new one
    p.block = block;
    p.size = size;
    p.format = format;
    p.clip = DecodeWav(Bytes(block, size), format);
    p.decoded = true;
  }
  return p.clip;
}

// The caller's own counter read, when it came just before the call: the moment it decided on the
// sound, before whatever it did since (a Stop first, as the beat loop does, costs tens of
// microseconds, and more when the output's thread holds its lock). Each read times one sound.
std::int64_t DecidedAt(std::int64_t now) {
  static thread_local std::int64_t used = 0;
  const std::int64_t read = LastCounterRead();
  if (read == 0 || read == used || now - read < 0 || now - read > kDecisionNs) return now;
  used = read;
  return read;
}

}  // namespace

bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags) noexcept {
  // Taken first: the output places the sound by this time, and everything below costs some.
  const std::int64_t entered = CounterNow();
  try {
    SoundOutput* output = Installed().get();
    if (!output) return false;
    if (!sound) {
      output->Stop();
      return false;
    }
    // Only in-memory images exist here. The synchronous form would hold the caller until the end
    // of the sound; nothing here wants that, so it plays like the asynchronous one.
    if (!(flags & SND_MEMORY)) return false;
    std::shared_ptr<const Clip> clip;
    {
      std::lock_guard lock(Lock());
      clip = ClipFor(sound, size, output->Format());
    }
    return output->Play(Bytes(sound, size), std::move(clip), DecidedAt(entered));
  } catch (...) {
    // The beat goes on whether or not its click can be played.
    return false;
  }
}

void PrepareSound(const void* block, std::size_t size) noexcept {
  try {
    std::lock_guard lock(Lock());
    Prepared& p = Latest();
    p = Prepared{};
    if (!block || size == 0) return;
    p.block = block;
    p.size = size;
    // Without an output nothing plays; the decode waits for the first click then.
    if (SoundOutput* output = Installed().get()) ClipFor(block, size, output->Format());
  } catch (...) {
    Latest() = Prepared{};
  }
}

void ForgetSound(const void* block) noexcept {
  std::lock_guard lock(Lock());
  if (Latest().block == block) Latest() = Prepared{};
}

void PrepareSoundFor(ClipFormat format) noexcept {
  try {
    std::lock_guard lock(Lock());
    const Prepared& p = Latest();
    if (p.block && p.size > 0) ClipFor(p.block, p.size, format);
  } catch (...) {
    Latest() = Prepared{};
  }
}

std::unique_ptr<SoundOutput> SetSoundOutput(std::unique_ptr<SoundOutput> output) {
  Installed().swap(output);
  return output;
}

SoundOutput* CurrentSoundOutput() { return Installed().get(); }

}  // namespace audio
