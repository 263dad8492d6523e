#pragma once
// Pass or fail on the board's inputs, for bench scripts: a range of values per ADC channel, a
// check of N samples against the ranges, and a wait for one reading that lies in all of them.
// vexo-cli's check and wait commands and the steps of a test sequence share these. No GUI toolkit.
#include "client/BoardClient.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

// LO..HI, both included.
struct TRange {
    int16_t Low = 0;
    int16_t High = 0;
    bool Contains(int16_t Value) const { return Value >= Low && Value <= High; }
    friend bool operator==(const TRange&, const TRange&) = default;
};

// "LO..HI": two strict decimal numbers from -32768 to 32767 with LO <= HI. Nothing when Text is
// one; else why not, for people ("'0x10..20': '0x10' is not a decimal number").
std::optional<std::string> ParseRange(std::string_view Text, TRange& Range);
std::string RangeText(const TRange& Range);

// The ranges asked for, by channel (ADC1 first); a channel without one is not checked.
using TChannelRanges = std::array<std::optional<TRange>, ADCChannels>;
bool AnyRange(const TChannelRanges& Ranges);
// Every channel that has a range has its value in it.
bool InRanges(const TChannelRanges& Ranges, const TADCValues& Values);
// "ADC1".."ADC4"
std::string ChannelName(size_t Channel);

// The lowest and highest value of each channel over the samples added.
class TSampleSpan {
public:
    void Add(const TADCValues& Values);
    uint32_t Samples() const { return FSamples; }
    int16_t Min(size_t Channel) const { return FMin[Channel]; }
    int16_t Max(size_t Channel) const { return FMax[Channel]; }

private:
    uint32_t FSamples = 0;
    TADCValues FMin{}, FMax{};
};

struct TChannelCheck {
    size_t Channel = 0;
    int16_t Min = 0, Max = 0;
    TRange Range;
    bool Pass = false;
};

// A check's outcome: each checked channel over the samples that were answered. It passes only
// when every sample asked for was answered and every checked channel stayed in its range: a
// sample that was never read cannot be shown to lie in a range.
struct TCheckResult {
    uint32_t Asked = 0;
    uint32_t Samples = 0; // answered
    std::vector<TChannelCheck> Checks;
    TADCRead LastFailure; // of the reads that were not answered, when there were any
    bool Pass() const;
};

TCheckResult EvaluateCheck(const TChannelRanges& Ranges, const TSampleSpan& Span, uint32_t Asked);
// One line per checked channel, each ended by a line end: "ADC2 min=498 max=503 pass 480..540".
std::string CheckText(const TCheckResult& Result);
// {"pass":false,"samples":5,"checks":[{"channel":"ADC2","min":498,"max":503,"low":480,"high":499,"pass":false}]}
std::string CheckJson(const TCheckResult& Result);

// The board as checks and sequences use it: one link, read and set in turn, and its failures in
// words that name it.
class TBoardLink {
public:
    virtual ~TBoardLink() = default;
    virtual TADCRead Read() = 0;
    virtual TSendResult SetPWM(uint16_t Pwm1, uint16_t Pwm2) = 0;
    virtual std::string Describe(const TADCRead& Failed) const = 0;
    virtual std::string Describe(const TSendResult& Failed) const = 0;
};

// A port set up from Link, read with the late-reply window after a read that timed out.
class TPortLink final : public TBoardLink {
public:
    TPortLink(TCOMPort& Port, const TLinkChoice& Link, uint32_t LateWindowMs)
        : FPort(Port), FLink(Link), FReader(LateWindowMs) {}
    TADCRead Read() override { return FReader.Read(FPort); }
    TSendResult SetPWM(uint16_t Pwm1, uint16_t Pwm2) override { return vexo::SetPWM(FPort, Pwm1, Pwm2); }
    std::string Describe(const TADCRead& Failed) const override { return DescribeReadFailure(Failed, FLink); }
    std::string Describe(const TSendResult& Failed) const override {
        return DescribeSendFailure(Failed, FLink);
    }

private:
    TCOMPort& FPort;
    TLinkChoice FLink;
    TADCReader FReader;
};

// Lets Ms pass on the tick counter.
void Pause(uint64_t Ms);

constexpr uint32_t MaxSamples = 10000;

// Reads Samples times, one read after the other, and checks the answers against Ranges.
TCheckResult RunCheck(TBoardLink& Link, const TChannelRanges& Ranges, uint32_t Samples);

struct TWaitResult {
    bool Reached = false;
    TADCValues Values{};                // the reading that met every range, when Reached
    std::optional<TADCValues> Last;     // the last answered reading
    uint64_t Reads = 0, Unanswered = 0; // reads that timed out or failed count, and go on
    TADCRead LastFailure;
};

// Reads every IntervalMs (from the start of one read to the start of the next, 0 for at once)
// until a reading has every ranged channel in its range; no read starts once WithinMs have passed
// since the first one started.
TWaitResult WaitFor(TBoardLink& Link, const TChannelRanges& Ranges, uint64_t WithinMs, uint64_t IntervalMs);
// Why a wait was not reached, for people: "no reading had ADC1 in 500..510 within 2 s (21 reads,
// 0 unanswered); the last: ADC1=3 ADC2=0 ADC3=7 ADC4=512".
std::string DescribeWaitFailure(const TWaitResult& Result, const TChannelRanges& Ranges, uint64_t WithinMs);
// "2 of 5 reads unanswered, the last: " and the failure in Link's words.
std::string DescribeUnanswered(uint64_t Unanswered, uint64_t Reads, const TBoardLink& Link,
                               const TADCRead& Last);
// "ADC1 in 500..510 and ADC3 in 0..9"
std::string RangesText(const TChannelRanges& Ranges);

} // namespace vexo
