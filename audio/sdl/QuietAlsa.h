#pragma once
// The ALSA library writes its errors to the terminal (eight lines where no card and no sound
// server exist) through a handler that is the whole process's. SDL loads the library at run time.

namespace audio {

// Loads the library, if the system has it, and keeps it loaded with a handler that drops its
// errors: the program says itself, in one line, when it cannot sound. Call before SDL's audio.
void QuietAlsa();

}  // namespace audio
