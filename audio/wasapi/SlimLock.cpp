/*
 * Keeps a Windows SRWLOCK in a plain pointer member, so the header needs no windows.h.
 */
#include "audio/wasapi/SlimLock.h"

#include <windows.h>

namespace audio {

// Srw's cast relies on this.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

namespace {
PSRWLOCK Srw(void** p) { return reinterpret_cast<PSRWLOCK>(p); }
}  // namespace

void SlimLock::lock() noexcept { AcquireSRWLockExclusive(Srw(&srw_)); }
void SlimLock::unlock() noexcept { ReleaseSRWLockExclusive(Srw(&srw_)); }

}  // namespace audio
