#pragma once
// For the tick sources only: each system's file gives its counter and its sleep; Ticks_common.cpp
// makes the system clock of them and reads whichever clock is in use.
#include <cstdint>

namespace vexo::detail {

// The system's monotonic millisecond counter, truncated to 32 bits so that it wraps as the waits
// expect.
uint32_t SystemNowMs();
// Sleeps up to MaxMs (none for 0).
void SystemNap(uint32_t MaxMs);

} // namespace vexo::detail
