#pragma once
// The monitor's own choices, kept in the tool's settings file beside the main window's and the
// port's keys, in section Default: MONITOR_INTERVAL (milliseconds between reads),
// MONITOR_WINDOW (seconds of time shown, 0 for all), MONITOR_TRACES (bit 0 for ADC1 ... bit 3
// for ADC4: which traces are shown), MONITOR_CLOCKTIME (1: the time axis shows the time of day)
// and MONITOR_ADC1_LIMITS ... MONITOR_ADC4_LIMITS (a channel's limits, LO..HI, empty for none), and,
// set by hand, how much of a run the plot keeps raw: MONITOR_RAW_READINGS (reads) or, when that is
// missing or 0, MONITOR_RAW_HOURS (hours at the fastest interval, 100 reads a second). Nothing here
// uses Qt: the window and the poll worker take the limits from here, not the settings from them.
#include "client/Checks.h"
#include "port/Transport.h"
#include "protocol/BoardProtocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vexo {

// Milliseconds between two reads: what the window offers and the settings file may hold.
inline constexpr int32_t MinIntervalMs = 10;
inline constexpr int32_t MaxIntervalMs = 10000;
inline constexpr int32_t DefaultIntervalMs = 100;

// Hours of raw reads the plot keeps at least, at 100 reads a second (so at least as many hours at
// any slower interval); older reads leave only their summaries. A year at most.
inline constexpr int32_t DefaultRawHours = 24;
inline constexpr int32_t MaxRawHours = 24 * 366;
inline constexpr int64_t RawReadsPerHour = 3600 * 100;

struct TMonitorChoices {
    int32_t IntervalMs = DefaultIntervalMs;
    int32_t WindowS = 60;
    int32_t Traces = 0xF;
    int64_t RawReads = DefaultRawHours * RawReadsPerHour; // read, never written
    bool ClockTime = false;
    TChannelRanges Limits{};
};

// The time windows offered, in seconds; 0 shows everything.
inline constexpr int32_t TimeWindowsS[] = {10, 60, 600, 0};

// One cycle of the store. Missing keys and values out of range give the defaults, an interval
// is held to its range; the store's EInOutError passes on when the file cannot be read.
TMonitorChoices ReadMonitorChoices(const std::string& IniFileName);
// A channel's limits as stored or typed: LO..HI as vexo-cli reads a range, else none.
std::optional<TRange> LimitOf(std::string_view Text);
// One cycle of the store, writing the monitor's keys and nothing else: the raw limit is the user's
// to set, and a default written back would look like a choice.
void WriteMonitorChoices(const std::string& IniFileName, const TMonitorChoices& Choices);

// One cycle of the store: the link kind of the tool's port (COMPORT1_UDPMODE), as the window's
// own link dialog would store it, so that the port's dialog opens on that kind.
void WriteLinkKind(const std::string& IniFileName, TTransportKind Kind);

} // namespace vexo
