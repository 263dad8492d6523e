#pragma once
// The millisecond tick counter: CLOCK_MONOTONIC truncated to 32 bits, so it wraps every
// 2^32 ms like the counter the waits were designed for. Tests replace it.
#include <cstdint>

namespace vexo {

class TTickClock {
public:
    virtual ~TTickClock() = default;
    virtual uint32_t Now() = 0;
    // Gives the processor away for at most MaxMs milliseconds between two readings.
    virtual void Nap(uint32_t MaxMs) = 0;
};

uint32_t GetTickCount();
void NapBriefly(uint32_t MaxMs = 1);

// nullptr puts the system clock back. The clock is not owned.
void SetTickClock(TTickClock* Clock);

// True when Now is strictly later than Deadline, across the 32-bit wrap.
inline bool TickPast(uint32_t Now, uint32_t Deadline) {
    return static_cast<int32_t>(Now - Deadline) > 0;
}

} // namespace vexo
