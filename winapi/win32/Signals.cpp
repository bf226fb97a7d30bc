#include "winapi/Signals.h"

namespace winapi {

struct EndingSignals::Pipe {};

EndingSignals::EndingSignals() : pipe_(std::make_unique<Pipe>()) {}
EndingSignals::~EndingSignals() = default;
int EndingSignals::fd() const { return -1; }
bool EndingSignals::Drain() { return false; }

}  // namespace winapi
