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

// Milliseconds on the tick counter since construction (or Restart), summed in 64 bits from
// one reading to the next, so that the counter's wrap neither ends a wait nor resets a clock.
class TTickElapsed {
public:
    TTickElapsed() { Restart(); }
    void Restart() {
        Last = GetTickCount();
        Gone = 0;
    }
    // Reads the counter once.
    uint64_t Ms() {
        const uint32_t Now = GetTickCount();
        Gone += static_cast<uint32_t>(Now - Last); // readings are never 2^32 ms apart
        Last = Now;
        return Gone;
    }
    // As of the last reading.
    uint64_t LastMs() const { return Gone; }

private:
    uint64_t Gone = 0;
    uint32_t Last = 0;
};

// A time limit of 0 to 2^32-1 milliseconds on the tick counter. It is past only when strictly
// more than the limit has gone by; neither the counter's wrap nor a limit above 2^31 can end
// a wait early.
class TTickLimit {
public:
    explicit TTickLimit(uint32_t LimitMs) : Limit(LimitMs) {}
    void Restart(uint32_t LimitMs) {
        Limit = LimitMs;
        Elapsed.Restart();
    }
    // Reads the counter once.
    bool Past() { return Elapsed.Ms() > Limit; }
    // Milliseconds from the last reading until the limit is past; 0 once it is.
    uint64_t UntilPast() const {
        const uint64_t Gone = Elapsed.LastMs();
        return Gone > Limit ? 0 : Limit - Gone + 1;
    }

private:
    uint64_t Limit;
    TTickElapsed Elapsed; // reads the counter once at construction
};

} // namespace vexo
