#pragma once
// Readings of the four ADCs over time, and their forms for people and programs: a text line,
// a JSON object, a CSV row, and a running summary. The monitor window records with the same
// CSV writer as the command-line client. No GUI toolkit.
#include "client/BoardClient.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vexo {

struct TReading {
    uint64_t TimeMs = 0; // since the start of the run
    TReadStatus Status = TReadStatus::Ok;
    TADCValues Values{}; // meaningful when Status is Ok
    int64_t UtcMs = 0;   // the wall clock when the read began: milliseconds since 1970 in UTC
};

// "ADC1=-1 ADC2=-32768 ADC3=1 ADC4=1023"
std::string ADCText(const TADCValues& Values);
// {"adc":[-1,-32768,1,1023]}
std::string ADCJson(const TADCValues& Values);
// Text as a JSON string, quotes included; bytes below 0x20, quote and backslash escaped, the rest
// passed as they are (device names and paths are bytes, usually UTF-8).
std::string JsonString(std::string_view Text);

// Seconds with millisecond resolution: 12345 -> "12.345".
std::string SecondsText(uint64_t TimeMs);

// The system's wall clock, in milliseconds since 1970-01-01T00:00:00Z.
int64_t WallClockMs();
// ISO 8601 in UTC with milliseconds: 1797828912345 -> "2026-12-21T04:55:12.345Z".
std::string UtcText(int64_t UtcMs);
// The inverse of UtcText, for exactly that form; nothing for any other text or an impossible date.
std::optional<int64_t> ParseUtcText(std::string_view Text);

// One line per reading, without a line end.
// Text: "12.345 ADC1=1 ADC2=2 ADC3=3 ADC4=4", or "12.345 timeout" / "12.345 error".
std::string ReadingText(const TReading& R);
// JSON: {"time_s":12.345,"adc":[1,2,3,4],"status":"ok"}; a failed read has "adc":null.
std::string ReadingJson(const TReading& R);
// CSV: "12.345,1,2,3,4,ok,2026-12-21T04:55:12.345Z"; a failed read leaves the four values
// empty: "12.345,,,,,timeout,2026-12-21T04:55:12.345Z". The clock time came last, after the
// columns that readers take by position.
std::string ReadingCsv(const TReading& R);
constexpr const char* CsvHeader = "time_s,adc1,adc2,adc3,adc4,status,utc";
// The header before the utc column, which recordings of earlier versions have.
constexpr const char* CsvHeaderWithoutUtc = "time_s,adc1,adc2,adc3,adc4,status";

// Writes the header, then one row per reading, to a file it owns or to a stream it borrows
// (standard output). Rows reach the system at least once a second, and every row is there once
// Close has returned or the writer is gone.
class TCsvWriter {
public:
    TCsvWriter() = default;
    ~TCsvWriter();
    TCsvWriter(const TCsvWriter&) = delete;
    TCsvWriter& operator=(const TCsvWriter&) = delete;

    // Creates or truncates Path and writes the header; false with Error set when it cannot.
    bool Open(const std::string& Path);
    // Borrows an open stream, such as stdout, and writes the header.
    bool Attach(std::FILE* Stream);
    bool IsOpen() const { return File != nullptr; }

    // Appends the row; flushes when a second has passed since the last flush (by TimeMs).
    bool Write(const TReading& R);
    bool Flush();
    // Flushes, and closes a file of its own; false when any write since Open failed.
    bool Close();

    const std::string& Path() const { return FPath; }
    // The system's reason for the first failure, for people.
    const std::string& Error() const { return FError; }

private:
    bool Check(bool Ok);
    std::FILE* File = nullptr;
    bool Owned = false;
    bool Failed = false;
    uint64_t LastFlushMs = 0;
    std::string FPath;
    std::string FError;
};

// Counts and per-channel minimum, mean and maximum of the successful reads.
class TReadingSummary {
public:
    void Add(const TReading& R);
    uint64_t Reads() const { return FReads; }
    uint64_t Successes() const { return FSuccesses; }
    uint64_t Timeouts() const { return FTimeouts; }
    uint64_t Errors() const { return FReads - FSuccesses - FTimeouts; }
    // Replies that came after their read had timed out, dropped (never readings).
    void AddLate(uint64_t Count) { FLate += Count; }
    uint64_t Late() const { return FLate; }
    int16_t Min(size_t Channel) const { return FMin[Channel]; }
    int16_t Max(size_t Channel) const { return FMax[Channel]; }
    double Mean(size_t Channel) const;
    // The status of the last read that failed; Ok when none did.
    TReadStatus LastFailure() const { return FLastFailure; }
    // "reads 10, timeouts 1, errors 0, late 1" and one line per channel "ADC1 min 0 mean 1.5 max 3",
    // each ended by a line end; channels without a successful read say so.
    std::string Text() const;

private:
    uint64_t FReads = 0, FSuccesses = 0, FTimeouts = 0, FLate = 0;
    TADCValues FMin{}, FMax{};
    int64_t FSum[ADCChannels]{};
    TReadStatus FLastFailure = TReadStatus::Ok;
};

// Start times of repeated reads at a fixed cadence: each read is due Interval after the one before
// was due, so a slow or timed-out read does not shift the reads after it. A read that ran past the
// next one's start is followed at once, and the cadence goes on from there: missed starts are not
// made up in a burst. Interval 0 means as fast as the link allows.
class TCadence {
public:
    explicit TCadence(uint64_t IntervalMs) : FInterval(IntervalMs) {}
    // The first read is due at once.
    uint64_t Due() const { return FDue; }
    // Called when a read that was due has ended at NowMs; gives when the next one is due.
    uint64_t Advance(uint64_t NowMs) {
        FDue += FInterval;
        if (FDue < NowMs)
            FDue = NowMs;
        return FDue;
    }

private:
    uint64_t FInterval;
    uint64_t FDue = 0;
};

} // namespace vexo
