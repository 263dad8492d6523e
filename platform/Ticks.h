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

// A time limit of 0 to 2^32-1 milliseconds on the tick counter. It is past only when strictly
// more than the limit has gone by. The time gone by is summed in 64 bits from one reading to
// the next, so neither the counter's wrap nor a limit above 2^31 can end a wait early.
class TTickLimit {
public:
    explicit TTickLimit(uint32_t LimitMs) { Restart(LimitMs); }
    void Restart(uint32_t LimitMs) {
        Limit = LimitMs;
        Last = GetTickCount();
        Gone = 0;
    }
    // Reads the counter once.
    bool Past() {
        const uint32_t Now = GetTickCount();
        Gone += static_cast<uint32_t>(Now - Last); // readings are never 2^32 ms apart
        Last = Now;
        return Gone > Limit;
    }
    // Milliseconds from the last reading until the limit is past; 0 once it is.
    uint64_t UntilPast() const { return Gone > Limit ? 0 : Limit - Gone + 1; }

private:
    uint64_t Limit = 0;
    uint64_t Gone = 0;
    uint32_t Last = 0;
};

} // namespace vexo
