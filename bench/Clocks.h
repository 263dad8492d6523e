#pragma once
// The clocks the benchmarks read: the monotonic clock for wall time, and the calling thread's
// processor time.
#include <cstdint>
#include <ctime>

namespace vexo::bench {

inline uint64_t ClockNs(clockid_t Clock) {
    timespec Ts{};
    clock_gettime(Clock, &Ts);
    return static_cast<uint64_t>(Ts.tv_sec) * 1000000000u + static_cast<uint64_t>(Ts.tv_nsec);
}

inline double NowS() {
    return static_cast<double>(ClockNs(CLOCK_MONOTONIC)) / 1e9;
}
inline uint64_t ThreadCpuNs() {
    return ClockNs(CLOCK_THREAD_CPUTIME_ID);
}
inline double ThreadCpuS() {
    return static_cast<double>(ThreadCpuNs()) / 1e9;
}

} // namespace vexo::bench
