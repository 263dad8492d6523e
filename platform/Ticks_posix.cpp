/*
 * Builds the millisecond counter and the sleep on the POSIX clock calls.
 */
#include "platform/SystemTicks_p.h"

#include <ctime>

namespace vexo::detail {

uint32_t SystemNowMs() {
    timespec Ts{};
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    const uint64_t Ms =
        static_cast<uint64_t>(Ts.tv_sec) * 1000u + static_cast<uint64_t>(Ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967301 ms reads as 5.
    return static_cast<uint32_t>(Ms);
}

void SystemNap(uint32_t MaxMs) {
    if (MaxMs == 0)
        return;
    const uint64_t Ns = static_cast<uint64_t>(MaxMs) * 1000000u;
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec Ts{static_cast<time_t>(Ns / 1000000000u), static_cast<long>(Ns % 1000000000u)};
    nanosleep(&Ts, nullptr);
}

} // namespace vexo::detail
