#include "audio/sdl/QuietAlsa.h"

#include <dlfcn.h>

namespace audio {

namespace {

// As the library declares snd_lib_error_handler_t.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void Drop(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsa() {
  static const bool done = [] {
    // Never closed: SDL's own load finds this copy, whose handler is set.
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto set = reinterpret_cast<SetErrorHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&Drop);
    return true;
  }();
  (void)done;
}

}  // namespace audio
