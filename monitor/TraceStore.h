#pragma once
// The raw readings of the four ADCs, with block summaries over them, so that the minimum,
// maximum and sum of any run of points, and the per-column envelope of a drawing, cost a few
// hundred steps however many points there are. No GUI toolkit.
#include "protocol/BoardProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo {

class TTraceStore {
public:
    // The summaries of level L cover 32^L points each; five levels reach 32^5 (about 33
    // million) points, 92 hours at 100 reads per second, beyond which the top level just
    // grows longer.
    static constexpr unsigned FanoutBits = 5;
    static constexpr unsigned Levels = 5;

    struct TSummary {
        size_t Count = 0;
        std::array<int16_t, ADCChannels> Min{}, Max{};
        std::array<int64_t, ADCChannels> Sum{}; // 360,000 points of 32767 overflow 32 bits
    };

    // Times never go back: one earlier than the newest is taken as the newest.
    void Append(int64_t TimeMs, const TADCValues& Values);
    void Clear();

    size_t Size() const { return FTimes.size(); }
    bool Empty() const { return FTimes.empty(); }
    int64_t Time(size_t I) const { return FTimes[I]; }
    const TADCValues& Values(size_t I) const { return FValues[I]; }

    // The first point at or after TimeMs, searching from From on.
    size_t LowerBound(int64_t TimeMs, size_t From = 0) const;

    // Points Begin to End (not included).
    TSummary Summarise(size_t Begin, size_t End) const;

    // One column of a drawing: the points whose times fall in it, and their extremes.
    struct TColumn {
        size_t Begin = 0, End = 0; // no point when equal
        std::array<int16_t, ADCChannels> Min{}, Max{};
    };
    // Columns equal slices of the times StartMs to EndMs (not included), left to right.
    void Envelope(int64_t StartMs, int64_t EndMs, size_t Columns, std::vector<TColumn>& Out) const;

private:
    struct TBlock {
        std::array<int16_t, ADCChannels> Min, Max;
        std::array<int64_t, ADCChannels> Sum;
    };
    template <bool WithSum> void Summarise(size_t Begin, size_t End, TSummary& S) const;

    std::vector<int64_t> FTimes;
    std::vector<TADCValues> FValues;
    std::array<std::vector<TBlock>, Levels> FBlocks; // [L - 1] covers 32^L points a block
};

} // namespace vexo
